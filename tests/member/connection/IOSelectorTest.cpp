// Selector loop: wake-ups, task queue, cancellation, survival of failing tasks, cooperative stop.
#include "korvane/client/connection/IOSelector.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/ListenerTask.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/CountDownLatch.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

// Each lookup gives an empty pointer, so a selector built on this has no connection to serve and
// the tests see only its task queue and wake-ups.
class NoConnections : public ConnectionLookup {
 public:
  boost::shared_ptr<Connection> getConnectionIfAvailable(int) override {
    return boost::shared_ptr<Connection>();
  }
};

class CountingTask : public ListenerTask {
 public:
  // `expected` is the number of runs that open the latch. With 1, a single run releases a waiter,
  // and a count still at 1 proves that the task never ran.
  explicit CountingTask(int expected) : latch(expected) {}
  void run() override { latch.countDown(); }
  util::CountDownLatch latch;
};

class ThrowingTask : public ListenerTask {
 public:
  // The flag picks the exception type, one from the library's own hierarchy and one that is a
  // plain standard exception, so that the loop has to survive both.
  explicit ThrowingTask(bool library) : library_(library) {}
  void run() override {
    if (library_) {
      throw exception::IOException("ThrowingTask", "library failure");
    }
    throw std::runtime_error("user failure");
  }

 private:
  bool library_;
};

// Runs a selector on its own thread for the test's duration and stops it cooperatively.
template <typename Selector>
class RunningSelector {
 public:
  // The thread is created only after start() succeeds. If it fails, `thread` stays null and the
  // test ends at its check of `started`.
  RunningSelector() : selector(lookup) {
    started = selector.start();
    if (started) {
      thread.reset(new util::Thread("kv.test.selector", IOSelector::staticListen, &selector));
    }
  }
  ~RunningSelector() {
    // The stop is requested before the wake-up. In the other order the loop could use up the
    // wake-up and go back to waiting before it could see the request. The join comes last because
    // the thread works on `selector`, which is destroyed right after this body.
    selector.shutdown();
    if (thread) {
      selector.wakeUp();
      thread->cancel();
      thread->join();
    }
  }
  // Must stay declared before `selector`, which is constructed from it: members are initialised in
  // declaration order and destroyed in reverse.
  NoConnections lookup;
  Selector selector;
  bool started;
  std::unique_ptr<util::Thread> thread;
};

TEST(IOSelectorTest, QueuedTaskRunsAfterWakeUp) {
  RunningSelector<InSelector> running;
  ASSERT_TRUE(running.started);
  boost::shared_ptr<CountingTask> task = boost::make_shared<CountingTask>(1);
  running.selector.addTask(task);
  running.selector.wakeUp();
  EXPECT_TRUE(task->latch.awaitMillis(5000));
}

TEST(IOSelectorTest, WriteSelectorRunsTasksWithEmptyWriteSet) {
  RunningSelector<OutSelector> running;
  ASSERT_TRUE(running.started);
  boost::shared_ptr<CountingTask> task = boost::make_shared<CountingTask>(1);
  running.selector.addTask(task);
  running.selector.wakeUp();
  EXPECT_TRUE(task->latch.awaitMillis(5000));
}

TEST(IOSelectorTest, WakeUpWithoutTaskIsDrained) {
  RunningSelector<InSelector> running;
  ASSERT_TRUE(running.started);
  // These wake-ups find an empty queue. The task added afterwards shows that a burst of them
  // leaves the loop still able to respond to the next one.
  for (int i = 0; i < 100; ++i) {
    running.selector.wakeUp();
  }
  boost::shared_ptr<CountingTask> task = boost::make_shared<CountingTask>(1);
  running.selector.addTask(task);
  running.selector.wakeUp();
  EXPECT_TRUE(task->latch.awaitMillis(5000));
}

TEST(IOSelectorTest, CancelRemovesEveryOccurrence) {
  NoConnections lookup;
  InSelector selector(lookup);
  boost::shared_ptr<CountingTask> task = boost::make_shared<CountingTask>(1);
  boost::shared_ptr<CountingTask> other = boost::make_shared<CountingTask>(1);
  selector.addTask(task);
  selector.addTask(other);
  selector.addTask(task);
  // No thread runs here, so the queue holds exactly task, other, task. Cancelling by raw pointer
  // must take out both entries of `task` and leave one.
  selector.cancelTask(task.get());
  EXPECT_EQ(1u, selector.taskCount());
  // Only the local pointer is left, so the queue has released both of its references.
  EXPECT_EQ(1, task.use_count());
  selector.processListenerQueue();
  EXPECT_EQ(0, other->latch.get());
  EXPECT_EQ(1, task->latch.get());
}

// A pass runs what was queued before it; a task that queues itself again (a write task with more to send)
// waits for the next pass, so the sockets get their turn in between. Bounded, so that a loop that ran it
// again at once ends.
TEST(IOSelectorTest, TaskQueuedDuringAPassWaitsForTheNext) {
  NoConnections lookup;
  InSelector selector(lookup);
  struct Requeuing : ListenerTask {
    explicit Requeuing(IOSelector& s) : selector(s) {}
    void run() override {
      // The count goes up before the test, so the 1000th run is the first that does not queue the
      // task again.
      if (++runs < 1000) selector.addTask(self.lock());
    }
    IOSelector& selector;
    // Weak, because a shared pointer to itself would keep the task alive for good. The lock in
    // run() succeeds as long as the test holds `task`.
    boost::weak_ptr<ListenerTask> self;
    int runs = 0;
  };
  boost::shared_ptr<Requeuing> task = boost::make_shared<Requeuing>(selector);
  task->self = task;
  boost::shared_ptr<CountingTask> other = boost::make_shared<CountingTask>(1);
  selector.addTask(task);
  selector.addTask(other);
  selector.processListenerQueue();
  // The first pass runs task and then other. The entry that task added meanwhile is the one left
  // in the queue; the second pass runs it and brings `runs` to 2.
  EXPECT_EQ(1, task->runs);
  EXPECT_EQ(0, other->latch.get());
  EXPECT_EQ(1u, selector.taskCount());
  selector.processListenerQueue();
  EXPECT_EQ(2, task->runs);
  // The second run queued the task once more, so that entry is removed before the test ends.
  selector.cancelTask(task.get());
}

TEST(IOSelectorTest, FailingTasksDoNotEndTheLoop) {
  RunningSelector<InSelector> running;
  ASSERT_TRUE(running.started);
  // Both failing tasks go in ahead of the counting one, whose latch can open only if the loop
  // outlives them.
  running.selector.addTask(boost::make_shared<ThrowingTask>(true));
  running.selector.addTask(boost::make_shared<ThrowingTask>(false));
  boost::shared_ptr<CountingTask> task = boost::make_shared<CountingTask>(1);
  running.selector.addTask(task);
  running.selector.wakeUp();
  EXPECT_TRUE(task->latch.awaitMillis(5000));
}

TEST(IOSelectorTest, ShutdownAndWakeUpEndTheThread) {
  NoConnections lookup;
  InSelector selector(lookup);
  ASSERT_TRUE(selector.start());
  util::Thread thread("kv.test.selector", IOSelector::staticListen, &selector);
  // There is no cancel() here, unlike in RunningSelector, so the thread has to end through the
  // shutdown request and the wake-up alone.
  selector.shutdown();
  selector.wakeUp();
  EXPECT_TRUE(thread.join());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
