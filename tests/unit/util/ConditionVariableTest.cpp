// Mutex, LockGuard and ConditionVariable.
#include "korvane/util/ConditionVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "unit/util/StdoutCapture.h"
#include "korvane/util/CountDownLatch.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace util {
namespace {

// Checks that a held mutex shuts out other threads, that a guard lets go during unwinding, and how
// timed, notified and cancelled waits end. Lock state is probed from a short-lived second thread,
// which unlocks again if it got the mutex and is joined before the answer is returned, so a probe
// leaves the mutex as it found it. Waiters hold the mutex through a guard around the wait, and
// notifiers set the shared flag under the same mutex. The cancellation test passes a struct to a
// library thread and learns from its latch that the wait has unwound.
bool tryLockElsewhere(Mutex& mutex) {
  bool taken = false;
  std::thread other([&]() {
    taken = mutex.tryLock();
    if (taken) {
      mutex.unlock();
    }
  });
  other.join();
  return taken;
}

TEST(MutexTest, TryLockFailsOnlyWhileHeldElsewhere) {
  Mutex mutex;
  EXPECT_TRUE(tryLockElsewhere(mutex));
  mutex.lock();
  EXPECT_FALSE(tryLockElsewhere(mutex));
  mutex.unlock();
  ASSERT_TRUE(mutex.tryLock());
  // A successful tryLock owns the mutex just as lock does, so the probe fails until the matching
  // unlock.
  EXPECT_FALSE(tryLockElsewhere(mutex));
  mutex.unlock();
}

TEST(LockGuardTest, ReleasesWhenLeftByException) {
  Mutex mutex;
  try {
    // Declared inside the try block, so unwinding destroys the guard before the handler is
    // entered.
    LockGuard guard(mutex);
    EXPECT_FALSE(tryLockElsewhere(mutex));
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(tryLockElsewhere(mutex));
}

TEST(ConditionVariableTest, ZeroOrNegativeTimeOutReturnsFalseAtOnce) {
  Mutex mutex;
  ConditionVariable condition;
  LockGuard guard(mutex);
  EXPECT_FALSE(condition.waitFor(mutex, 0));
  EXPECT_FALSE(condition.waitFor(mutex, -3));
  EXPECT_FALSE(condition.waitForMillis(mutex, 0));
  EXPECT_FALSE(condition.waitForMillis(mutex, -1));
}

TEST(ConditionVariableTest, NotifyWithoutWaiterIsLost) {
  Mutex mutex;
  ConditionVariable condition;
  condition.notify();
  condition.notify_all();
  LockGuard guard(mutex);
  // No notification is stored: both came before this wait, which therefore runs out its 100 ms.
  EXPECT_FALSE(condition.waitForMillis(mutex, 100));
}

TEST(ConditionVariableTest, NotifiedWaiterReturnsTrue) {
  Mutex mutex;
  ConditionVariable condition;
  bool ready = false;  // guarded by mutex
  std::atomic<bool> waiting(false);
  std::thread notifier([&]() {
    while (!waiting.load()) {
      std::this_thread::yield();
    }
    // The waiter sets its flag while holding the mutex, so this lock succeeds only after waitFor
    // has let the mutex go. The notification therefore cannot come before the wait.
    LockGuard guard(mutex);
    ready = true;
    condition.notify();
  });
  {
    LockGuard guard(mutex);
    waiting = true;
    // Starts true so that the loop is entered; a time-out after 30 s turns it false and ends the
    // loop.
    bool notified = true;
    // Re-test after every return: a waiter may wake without a notification.
    while (!ready && notified) {
      notified = condition.waitFor(mutex, 30);
    }
    EXPECT_TRUE(ready);
    EXPECT_TRUE(notified);
  }
  notifier.join();
}

TEST(ConditionVariableTest, HugeTimeOutDoesNotOverflow) {
  Mutex mutex;
  ConditionVariable condition;
  bool ready = false;
  std::thread notifier([&]() {
    LockGuard guard(mutex);
    ready = true;
    condition.notify_all();
  });
  {
    LockGuard guard(mutex);
    // A deadline that overflowed into the past would return false at once.
    while (!ready) {
      EXPECT_TRUE(condition.waitFor(mutex, 2147483647L));
    }
  }
  notifier.join();
}

struct CancellableWait {
  Mutex mutex;
  ConditionVariable condition;
  CountDownLatch unwound{1};
  // Written before the count-down and read after the join, so it needs no lock.
  bool mutexFreeAfterwards = false;
};

void waitLongOnCondition(ThreadArgs& args) {
  CancellableWait& wait = *static_cast<CancellableWait*>(args.firstArg);
  try {
    LockGuard guard(wait.mutex);
    wait.condition.waitCancellably(wait.mutex, 3600 * 1000);
  } catch (ThreadCancelled&) {
    // The guard could let the mutex go only if the wait held it again.
    wait.mutexFreeAfterwards = tryLockElsewhere(wait.mutex);
    wait.unwound.countDown();
    throw;
  }
}

TEST(ConditionVariableTest, CancellableWaitEndsWhenItsLibraryThreadIsCancelled) {
  testing::StdoutCapture capture;  // the thread's "is cancelled" line
  CancellableWait wait;
  Thread thread("kv.conditionWaiter", &waitLongOnCondition, &wait);
  thread.cancel();
  // The wait itself lasts an hour, so an end within these 30 s comes from the cancellation and not
  // from a time-out.
  const bool ended = wait.unwound.awaitMillis(30000);
  if (!ended) {
    LockGuard guard(wait.mutex);
    wait.condition.notify_all();  // lets the thread end before the join
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(thread.join());
  EXPECT_TRUE(wait.mutexFreeAfterwards);
}

TEST(ConditionVariableTest, CancellableWaitOutsideLibraryThreadsIsATimedWait) {
  Mutex mutex;
  ConditionVariable condition;
  LockGuard guard(mutex);
  EXPECT_FALSE(condition.waitCancellably(mutex, 0));
  EXPECT_FALSE(condition.waitCancellably(mutex, 50));
}

}  // namespace
}  // namespace util
}  // namespace korvane
