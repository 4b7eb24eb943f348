/*
 * Checks the life of a background worker: start, work on another thread, completion, cancellation,
 * errors and destruction. Completion goes through a dispatcher, and several tests pass one that
 * only queues calls, so they decide when completion runs by draining the queue. With no
 * dispatcher, completion runs directly on the worker's thread. Flags that both threads touch while
 * the work runs are atomic; plain variables are read only after the wait or drain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/BackgroundWorker.h"

using namespace leafcutter::platform;

namespace {

// A user-interface thread stand-in: dispatched calls queue up and run when
// the test thread drains them.
struct UiQueue {
  std::mutex m;
  std::deque<std::function<void()>> calls;
  Dispatcher Dispatch() {
    // The lambda keeps a pointer to this queue, so the queue must outlive the worker; declaring it
    // before the worker ensures that.
    return [this](std::function<void()> f) {
      std::lock_guard lock(m);
      calls.push_back(std::move(f));
    };
  }
  void Drain() {
    for (;;) {
      std::function<void()> f;
      {
        // The lock ends with this block, before the call runs. A call that dispatches another
        // would otherwise lock a mutex its own thread holds; as it is, the new call joins the
        // queue and the loop runs it too.
        std::lock_guard lock(m);
        if (calls.empty()) return;
        f = std::move(calls.front());
        calls.pop_front();
      }
      f();
    }
  }
};

}  // namespace

TEST(platformWorker, RunsWorkOnItsThreadAndCompletesThroughTheDispatcher) {
  UiQueue ui;
  std::vector<std::string> errors;
  TBackgroundWorker w("Worker", ui.Dispatch(), [&](const std::string& e) { errors.push_back(e); });
  std::thread::id workThread;
  int completions = 0;
  // Starts true so that the later false can only come from the callback.
  bool cancelledFlag = true;
  w.OnWork = [&](TBackgroundWorker& self) {
    workThread = std::this_thread::get_id();
    EXPECT_TRUE(self.IsWorking());
  };
  w.OnWorkComplete = [&](bool cancelled) {
    ++completions;
    cancelledFlag = cancelled;
  };
  w.Start();
  w.WaitFor();
  EXPECT_FALSE(w.IsWorking());
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(completions, 0);  // not before the UI thread runs it
  ui.Drain();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(cancelledFlag);
  EXPECT_TRUE(errors.empty());
  w.Start();  // a finished worker can start again
  w.WaitFor();
  ui.Drain();
  EXPECT_EQ(completions, 2);
}

TEST(platformWorker, MisuseRaisesTheNamedErrors) {
  TBackgroundWorker w("BackgroundWorker1", nullptr, nullptr);
  std::atomic<bool> release{false};
  w.OnWork = [&](TBackgroundWorker&) {
    while (!release) std::this_thread::yield();
  };
  w.Start();
  try {
    w.Start();
    // Records the failure and goes on. FAIL would return with release still false, and the
    // worker's destructor would wait for a loop that never ends.
    ADD_FAILURE();
  } catch (const BackgroundWorkerError& e) {
    EXPECT_STREQ(e.what(), "The background worker named 'BackgroundWorker1' is already running");
  }
  try {
    w.AcceptCancellation();  // from outside the work, while it runs
    ADD_FAILURE();
  } catch (const BackgroundWorkerError& e) {
    EXPECT_STREQ(e.what(),
                 "You must call 'BackgroundWorker1.AcceptCancellation' only inside the OnWork event handler");
  }
  release = true;
  w.WaitFor();
  EXPECT_THROW(w.AcceptCancellation(), BackgroundWorkerError);  // and while idle
  EXPECT_FALSE(w.IsCancelled());
}

TEST(platformWorker, CancellationIsPolledAcceptedAndReported) {
  UiQueue ui;
  TBackgroundWorker w("W", ui.Dispatch(), nullptr);
  w.Cancel();  // idle: nothing to cancel
  EXPECT_FALSE(w.CancellationPending());
  std::atomic<bool> started{false};
  bool pendingAfterAccept = true;
  w.OnWork = [&](TBackgroundWorker& self) {
    started = true;
    while (!self.CancellationPending()) std::this_thread::yield();
    self.AcceptCancellation();
    pendingAfterAccept = self.CancellationPending();
  };
  std::vector<bool> results;
  w.OnWorkComplete = [&](bool cancelled) { results.push_back(cancelled); };
  w.Start();
  while (!started) std::this_thread::yield();
  w.Cancel();
  // The wait serves the UI queue meanwhile, as a window's message loop would.
  w.WaitFor([&] { ui.Drain(); });
  // Runs a completion queued after the last drain inside the wait; with an empty queue it does
  // nothing.
  ui.Drain();
  EXPECT_FALSE(pendingAfterAccept);
  EXPECT_TRUE(w.IsCancelled());
  EXPECT_EQ(results, std::vector<bool>{true});
}

TEST(platformWorker, EscapingErrorIsShownAndEndsCancelled) {
  UiQueue ui;
  std::vector<std::string> order;
  TBackgroundWorker w("W", ui.Dispatch(), [&](const std::string& e) { order.push_back("error: " + e); });
  w.OnWork = [](TBackgroundWorker&) { throw std::runtime_error("'' is not a valid page number"); };
  w.OnWorkComplete = [&](bool cancelled) { order.push_back(cancelled ? "cancelled" : "done"); };
  w.Start();
  w.WaitFor();
  ui.Drain();
  EXPECT_EQ(order, (std::vector<std::string>{"error: '' is not a valid page number", "cancelled"}));
}

TEST(platformWorker, DirectDispatchCompletesBeforeWaitReturns) {
  TBackgroundWorker w("W", nullptr, nullptr);  // no dispatcher: direct call
  std::thread::id completionThread;
  w.OnWork = [](TBackgroundWorker&) {};
  w.OnWorkComplete = [&](bool) { completionThread = std::this_thread::get_id(); };
  w.Start();
  w.WaitFor();
  // A default id stands for no thread, so this shows that the callback ran; the next check shows
  // that it ran off the test thread.
  EXPECT_NE(completionThread, std::thread::id{});
  EXPECT_NE(completionThread, std::this_thread::get_id());
}

TEST(platformWorker, DestructorCancelsAndJoins) {
  // Lives outside the block so that the work can still write it while the worker is being
  // destroyed. Nothing calls Cancel here: the loop ends only because the destructor requests
  // cancellation before joining.
  std::atomic<bool> stopped{false};
  {
    TBackgroundWorker w("W", nullptr, nullptr);
    w.OnWork = [&](TBackgroundWorker& self) {
      while (!self.CancellationPending()) std::this_thread::yield();
      stopped = true;
    };
    w.Start();
  }
  EXPECT_TRUE(stopped);
}
