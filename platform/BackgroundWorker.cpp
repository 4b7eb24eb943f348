/*
 * Runs one task at a time on a thread of its own and reports its end through a dispatcher. Start
 * spawns Run, which calls the work, turns an escaping exception into an error text, clears the
 * busy flag and then dispatches the notifications. One mutex guards the state flags and the
 * worker's thread id, and a condition variable wakes waiters when the task ends.
 */
#include "platform/BackgroundWorker.h"

#include <chrono>

namespace leafcutter::platform {

TBackgroundWorker::TBackgroundWorker(std::string name, Dispatcher dispatch, ErrorShower showError)
    : name_(std::move(name)), dispatch_(std::move(dispatch)), showError_(std::move(showError)) {
  // Without a dispatcher, notifications run directly on the worker thread.
  if (!dispatch_) dispatch_ = [](std::function<void()> f) { f(); };
}

TBackgroundWorker::~TBackgroundWorker() {
  Cancel();
  JoinFinishedThread();
}

void TBackgroundWorker::JoinFinishedThread() {
  if (!thread_.joinable()) return;
  // A completion delivered directly runs on the worker thread; it may
  // restart or destroy its own worker, and a thread cannot join itself.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void TBackgroundWorker::Start() {
  {
    std::lock_guard lock(mutex_);
    if (busy_) throw BackgroundWorkerError("The background worker named '" + name_ + "' is already running");
  }
  // An idle worker may still have a thread finishing its completion handler. The join happens
  // without the mutex, because that handler may call methods that lock it.
  JoinFinishedThread();
  std::lock_guard lock(mutex_);
  busy_ = true;
  cancelPending_ = false;
  cancelled_ = false;
  thread_ = std::thread([this] { Run(); });
  workThread_ = thread_.get_id();
}

void TBackgroundWorker::Run() {
  {
    // Wait until Start has recorded this thread's id.
    std::lock_guard lock(mutex_);
  }
  bool failed = false;
  std::string error;
  try {
    if (OnWork) OnWork(*this);
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  } catch (...) {
    failed = true;
    error = "Unknown error in background worker '" + name_ + "'";
  }
  // Copies: a completion run directly on this thread may destroy the worker.
  Dispatcher dispatch = dispatch_;
  ErrorShower show = showError_;
  CompleteHandler done = OnWorkComplete;
  bool cancelled;
  {
    std::lock_guard lock(mutex_);
    if (failed) cancelled_ = true;
    cancelled = cancelled_;
    // Cleared before the notifications go out, so a completion handler can start the worker again.
    busy_ = false;
    finished_.notify_all();
  }
  if (failed && show) dispatch([show, error] { show(error); });
  if (done) dispatch([done, cancelled] { done(cancelled); });
}

bool TBackgroundWorker::IsWorking() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

// A request made while idle is dropped, so it cannot cancel the next task.
void TBackgroundWorker::Cancel() {
  std::lock_guard lock(mutex_);
  if (busy_) cancelPending_ = true;
}

bool TBackgroundWorker::CancellationPending() const {
  std::lock_guard lock(mutex_);
  return cancelPending_;
}

void TBackgroundWorker::AcceptCancellation() {
  std::lock_guard lock(mutex_);
  // The thread id alone is not enough: it stays recorded after the work returns, and a completion
  // handler may run on that same thread.
  if (!busy_ || std::this_thread::get_id() != workThread_)
    throw BackgroundWorkerError("You must call '" + name_ +
                                ".AcceptCancellation' only inside the OnWork event handler");
  cancelled_ = true;
  cancelPending_ = false;
}

bool TBackgroundWorker::IsCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void TBackgroundWorker::WaitFor(const std::function<void()>& processMessages) {
  {
    std::unique_lock lock(mutex_);
    // The work would otherwise wait for its own end.
    if (busy_ && std::this_thread::get_id() == workThread_) return;
    while (busy_) {
      if (processMessages) {
        // Unlocked during the callback, so the callback and the work can both use this worker.
        lock.unlock();
        processMessages();
        lock.lock();
        finished_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !busy_; });
      } else {
        finished_.wait(lock, [this] { return !busy_; });
      }
    }
  }
  JoinFinishedThread();
}

}  // namespace leafcutter::platform
