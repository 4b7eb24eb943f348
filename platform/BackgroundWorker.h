// A background task on its own std::thread, with a cancellation flag that the
// work polls and a completion notification delivered to the user-interface
// thread through an injected dispatcher.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace leafcutter::platform {

// Runs a callable on the user-interface thread: a queued call in the Qt
// window, a direct call in the command-line tool and in tests.
using Dispatcher = std::function<void(std::function<void()>)>;

// Shows an error text to the user (called through the dispatcher).
using ErrorShower = std::function<void(const std::string&)>;

// Misuse of a worker: starting it twice, or accepting cancellation outside
// the work.
class BackgroundWorkerError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// One background task slot. Owns its thread; the destructor requests
// cancellation and joins. OnWork runs on the worker thread; OnWorkComplete
// (with the cancelled flag) and the error shower run wherever the dispatcher
// puts them, after the work has returned and IsWorking() is false.
// An exception escaping OnWork is shown through the error shower and turns
// into a cancelled completion.
class TBackgroundWorker {
 public:
  using WorkHandler = std::function<void(TBackgroundWorker&)>;
  using CompleteHandler = std::function<void(bool cancelled)>;

  TBackgroundWorker(std::string name, Dispatcher dispatch, ErrorShower showError);
  ~TBackgroundWorker();
  TBackgroundWorker(const TBackgroundWorker&) = delete;
  TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

  // Set these while the worker is idle.
  WorkHandler OnWork;
  CompleteHandler OnWorkComplete;

  const std::string& Name() const { return name_; }

  // Starts OnWork on a new thread. Throws BackgroundWorkerError
  // ("The background worker named '<name>' is already running") when busy.
  void Start();
  bool IsWorking() const;

  // Asks the work to stop; the work sees it through CancellationPending().
  void Cancel();
  bool CancellationPending() const;

  // Called by the work: marks the task cancelled and clears the request.
  // Throws BackgroundWorkerError when called from any other thread.
  void AcceptCancellation();
  // True once the current/last task accepted a cancellation.
  bool IsCancelled() const;

  // Blocks until the task has finished, calling processMessages (when given)
  // every few milliseconds so the caller's thread can serve the work's
  // requests meanwhile. Returns at once when called from the work itself.
  void WaitFor(const std::function<void()>& processMessages = {});

 private:
  void Run();
  void JoinFinishedThread();

  std::string name_;
  Dispatcher dispatch_;
  ErrorShower showError_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::thread thread_;
  std::thread::id workThread_;
  bool busy_ = false;
  bool cancelPending_ = false;
  bool cancelled_ = false;
};

}  // namespace leafcutter::platform
