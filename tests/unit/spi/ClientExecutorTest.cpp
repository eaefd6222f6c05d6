/*
 * Runs tasks on an executor's own thread and checks their order, delays, shutdown, failures and
 * thread identity. Tasks report back through latches, atomics or a locked recorder, and a test
 * waits for a latch or for shutdown before it reads the results. Work is accepted only between
 * start and shutdown, so the tests start the executor before they expect a task to run. The last
 * test needs no executor: it starts threads with given names and asks a static function about each
 * from inside.
 */
#include "korvane/client/spi/impl/ClientExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/util/CountDownLatch.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {
namespace {

// Hang guard for waits; never an expectation on elapsed time.
const int64_t kWaitMillis = 10000;

// Tasks add values on the executor's thread while the test reads them from its own, so both
// methods take the lock. values() returns a copy, which stays valid after the lock is released.
class Recorder {
 public:
  void add(int value) {
    std::lock_guard<std::mutex> guard(mutex_);
    values_.push_back(value);
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> guard(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> values_;
};

TEST(ClientExecutorTest, RunsTasksInTheOrderHandedOver) {
  ClientExecutor executor("kv.testExecutor");
  ASSERT_TRUE(executor.start());
  Recorder recorder;
  util::CountDownLatch done(1);
  for (int i = 0; i < 20; ++i) {
    // i is captured by value because the task may run after the loop has moved on; the recorder is
    // captured by reference and shared by all the tasks.
    ASSERT_TRUE(executor.execute([&recorder, i]() { recorder.add(i); }));
  }
  // Queued last, so with tasks run in order the latch opens only after the 20 values are recorded.
  executor.execute([&done]() { done.countDown(); });
  ASSERT_TRUE(done.awaitMillis(kWaitMillis));
  std::vector<int> values = recorder.values();
  ASSERT_EQ(20u, values.size());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(i, values[i]);
  }
}

TEST(ClientExecutorTest, DelayedTaskRunsAfterLaterImmediateOnes) {
  ClientExecutor executor("kv.testExecutor");
  executor.start();
  Recorder recorder;
  util::CountDownLatch done(2);
  // Scheduled first but due after 200 ms, so the immediate task handed over next records its 1
  // ahead of this 2.
  executor.schedule(200, [&recorder, &done]() {
    recorder.add(2);
    done.countDown();
  });
  executor.execute([&recorder, &done]() {
    recorder.add(1);
    done.countDown();
  });
  ASSERT_TRUE(done.awaitMillis(kWaitMillis));
  EXPECT_EQ((std::vector<int>{1, 2}), recorder.values());
}

TEST(ClientExecutorTest, RefusesWorkBeforeStartAndAfterShutdown) {
  ClientExecutor executor("kv.testExecutor");
  EXPECT_FALSE(executor.execute([]() {}));
  executor.start();
  EXPECT_FALSE(executor.start());
  executor.shutdown();
  EXPECT_FALSE(executor.execute([]() {}));
  EXPECT_FALSE(executor.schedule(10, []() {}));
}

TEST(ClientExecutorTest, ShutdownRunsPendingAndDelayedTasksAtOnce) {
  ClientExecutor executor("kv.testExecutor");
  executor.start();
  std::atomic<int> ran(0);
  for (int i = 0; i < 5; ++i) {
    // The delay is one hour in milliseconds, so these tasks cannot come due by themselves during
    // the test.
    executor.schedule(3600 * 1000, [&ran]() { ++ran; });
  }
  executor.shutdown();
  // Read with no latch: shutdown must have run the five tasks by the time it returns.
  EXPECT_EQ(5, ran.load());
}

TEST(ClientExecutorTest, ShutdownCutsASleepingTaskShort) {
  ClientExecutor executor("kv.testExecutor");
  executor.start();
  util::CountDownLatch sleeping(1);
  std::atomic<bool> after(false);
  executor.execute([&sleeping]() {
    sleeping.countDown();
    util::sleep(3600);
  });
  executor.execute([&after]() { after = true; });
  // Waits until the first task has begun, so that shutdown meets a running task with another one
  // queued behind it.
  ASSERT_TRUE(sleeping.awaitMillis(kWaitMillis));
  executor.shutdown();
  EXPECT_TRUE(after.load());
}

TEST(ClientExecutorTest, FailingTaskDoesNotStopTheExecutor) {
  ClientExecutor executor("kv.testExecutor");
  executor.start();
  util::CountDownLatch done(1);
  // One failure is the client's own exception type and the next a standard one; the latch task
  // behind them runs only if the executor's thread survives both.
  executor.execute([]() { throw exception::IException("test", "boom"); });
  executor.execute([]() { throw std::runtime_error("boom"); });
  executor.execute([&done]() { done.countDown(); });
  EXPECT_TRUE(done.awaitMillis(kWaitMillis));
}

TEST(ClientExecutorTest, KnowsItsOwnThread) {
  ClientExecutor executor("kv.testExecutor");
  executor.start();
  std::atomic<bool> inside(false);
  util::CountDownLatch done(1);
  executor.execute([&]() {
    inside = executor.isExecutorThread();
    done.countDown();
  });
  ASSERT_TRUE(done.awaitMillis(kWaitMillis));
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(executor.isExecutorThread());
}

struct NoWaitProbe {
  std::atomic<bool> noWait{false};
  util::CountDownLatch done{1};
};

// Thread entry point: firstArg is the probe pointer given to the Thread constructor. The answer is
// stored before the latch opens, so a waiter that gets through sees it.
void probe(util::ThreadArgs& args) {
  NoWaitProbe* result = static_cast<NoWaitProbe*>(args.firstArg);
  result->noWait = ClientExecutor::isNoWaitThread();
  result->done.countDown();
}

TEST(ClientExecutorTest, RecognisesTheIoThreadsByName) {
  EXPECT_FALSE(ClientExecutor::isNoWaitThread());
  const char* names[] = {"kv.inListener", "kv.outListener", "kv.heartbeater", "kv.clusterListenerThread"};
  for (const char* name : names) {
    NoWaitProbe result;
    util::Thread thread(name, probe, &result);
    ASSERT_TRUE(result.done.awaitMillis(kWaitMillis));
    // The probe lives on this stack frame and the thread may still be inside countDown when the
    // wait ends, so the join has to come before result is destroyed.
    thread.join();
    EXPECT_TRUE(result.noWait.load()) << name;
  }
  NoWaitProbe other;
  // This name shares the "kv." prefix and the "Listener" ending with recognised names, yet is not
  // recognised, so neither part is enough alone.
  util::Thread thread("kv.partitionListener", probe, &other);
  ASSERT_TRUE(other.done.awaitMillis(kWaitMillis));
  thread.join();
  EXPECT_FALSE(other.noWait.load());
}

}  // namespace
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
