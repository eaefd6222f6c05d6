// AtomicInt, AtomicBoolean, CountDownLatch and CountDownLatchWaiter.
#include "korvane/util/CountDownLatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace util {
namespace {

// Pins down the atomic counter and flag, then a latch whose waits end at zero, at a chosen count,
// at a time-out or by cancellation. One thread counts down while others wait, and a second latch
// reports that waiters have started or that a cancelled one has unwound. This limit bounds waits
// that another thread should end, so a missed release fails the test instead of hanging it. Waits
// meant to fail use short, zero or negative limits.
const int64_t kGuardMillis = 30000;

TEST(AtomicIntTest, PrefixAndPostfixForms) {
  AtomicInt value(5);
  // The postfix forms return the old value and the prefix forms the new one: 5 is returned and 6
  // stored, then 7 and 7, then 7 is returned and 6 stored, then 5 and 5.
  EXPECT_EQ(5, value++);
  EXPECT_EQ(6, static_cast<int32_t>(value));
  EXPECT_EQ(7, ++value);
  EXPECT_EQ(7, value--);
  EXPECT_EQ(5, --value);
  value = -2;
  EXPECT_TRUE(value == -2);
  EXPECT_TRUE(value != 2);
  EXPECT_TRUE(value <= -2);
  EXPECT_FALSE(value <= -3);
  AtomicInt zero;
  EXPECT_EQ(0, static_cast<int32_t>(zero));
}

// Both increment forms run against each other on one counter; a separate load and store in either
// would drop some of the 20000.
TEST(AtomicIntTest, ConcurrentIncrementsAreNotLost) {
  AtomicInt counter;
  std::thread a([&]() {
    for (int i = 0; i < 10000; ++i) ++counter;
  });
  std::thread b([&]() {
    for (int i = 0; i < 10000; ++i) counter++;
  });
  a.join();
  b.join();
  EXPECT_EQ(20000, static_cast<int32_t>(counter));
}

TEST(AtomicBooleanTest, DefaultIsTrueAndCompareAndSetSwapsOnce) {
  AtomicBoolean flag;
  EXPECT_TRUE(flag);
  EXPECT_TRUE(flag.compareAndSet(true, false));
  // The first swap left the flag false, so the comparison with true fails and changes nothing,
  // however often it is repeated.
  EXPECT_FALSE(flag.compareAndSet(true, false));
  EXPECT_FALSE(flag.compareAndSet(true, false));
  EXPECT_TRUE(!flag);
  EXPECT_TRUE(flag == false);

  AtomicBoolean off(false);
  EXPECT_TRUE(off.compareAndSet(false, true));
  EXPECT_TRUE(off == true);
  EXPECT_FALSE(off.compareAndSet(false, true));
  EXPECT_TRUE(off != false);
  off = false;
  EXPECT_FALSE(off);
}

TEST(CountDownLatchTest, ZeroOrNegativeCountIsReleased) {
  for (int count : {0, -1}) {
    CountDownLatch latch(count);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int64_t elapsed = -1;
    EXPECT_TRUE(latch.await());
    EXPECT_TRUE(latch.await(0));
    EXPECT_TRUE(latch.awaitMillis(0));
    EXPECT_TRUE(latch.awaitMillis(0, elapsed));
    EXPECT_EQ(0, elapsed);  // returned without sleeping
    EXPECT_TRUE(latch.await(0, 0));
  }
}

TEST(CountDownLatchTest, SurplusCountDownsGoNegativeAndStayReleased) {
  CountDownLatch latch(1);
  latch.countDown();
  latch.countDown();
  // The count is not held at zero: 1 less two count-downs gives -1, which still counts as
  // released.
  EXPECT_EQ(-1, latch.get());
  EXPECT_TRUE(latch.awaitMillis(0));
}

TEST(CountDownLatchTest, TimesOutWhenNeverReleased) {
  CountDownLatch latch(1);
  int64_t elapsed = 0;
  EXPECT_FALSE(latch.awaitMillis(250, elapsed));
  EXPECT_FALSE(latch.awaitMillis(0));
  EXPECT_FALSE(latch.awaitMillis(-5));
  // Waiting uses nothing up: after three failed waits the count is still 1.
  EXPECT_EQ(1, latch.get());
}

TEST(CountDownLatchTest, ReleaseFromAnotherThreadEndsWait) {
  CountDownLatch latch(2);
  std::thread counter([&]() {
    latch.countDown();
    sleepmillis(50);
    latch.countDown();
  });
  int64_t elapsed = 0;
  EXPECT_TRUE(latch.awaitMillis(kGuardMillis, elapsed));
  // A released latch stays open, so this second wait without a limit returns at once.
  EXPECT_TRUE(latch.await());
  counter.join();
}

TEST(CountDownLatchTest, CountDownWakesEveryKindOfWaiter) {
  CountDownLatch latch(2);
  // One count for each waiter. Zero means that all three threads run, not that they already sleep;
  // the results hold either way.
  CountDownLatch waiting(3);
  // Plain variables suffice: each is written by one thread and read after that thread is joined.
  bool forever = false, limited = false, expected = false;
  std::thread a([&]() {
    waiting.countDown();
    forever = latch.await();
  });
  std::thread b([&]() {
    waiting.countDown();
    limited = latch.awaitMillis(kGuardMillis);
  });
  std::thread c([&]() {
    waiting.countDown();
    expected = latch.await(static_cast<int32_t>(kGuardMillis / 1000), 1);  // wakes at the first count-down
  });
  ASSERT_TRUE(waiting.awaitMillis(kGuardMillis));
  latch.countDown();
  // Joined while the count is still 1, which shows that the third waiter needed no second
  // count-down.
  c.join();
  latch.countDown();
  a.join();
  b.join();
  EXPECT_TRUE(forever);
  EXPECT_TRUE(limited);
  EXPECT_TRUE(expected);
}

void awaitForever(ThreadArgs& args) {
  // The pointers arrive in the order in which they were given to the Thread constructor, and both
  // latches must outlive the thread.
  CountDownLatch& latch = *static_cast<CountDownLatch*>(args.firstArg);
  CountDownLatch& unwound = *static_cast<CountDownLatch*>(args.secondArg);
  try {
    latch.await();
  } catch (ThreadCancelled&) {
    // Reports before rethrowing, so the test can tell a wait that was cancelled from one still
    // blocked.
    unwound.countDown();
    throw;
  }
}

TEST(CountDownLatchTest, WaitOnLibraryThreadEndsWhenCancelled) {
  testing::StdoutCapture capture;  // the thread's "is cancelled" line
  CountDownLatch never(1), unwound(1);
  Thread thread("kv.latchWaiter", &awaitForever, &never, &unwound);
  thread.cancel();
  const bool ended = unwound.awaitMillis(kGuardMillis);
  if (!ended) never.countDown();  // lets the thread end before the join
  EXPECT_TRUE(ended);
  EXPECT_TRUE(thread.join());
}

TEST(CountDownLatchTest, AwaitExpectedCount) {
  CountDownLatch latch(2);
  EXPECT_FALSE(latch.await(1, 1));  // one one-second poll, count stays 2
  latch.countDown();
  EXPECT_TRUE(latch.await(3, 1));
  // The count is 1 here, so expecting 0 with no time left fails.
  EXPECT_FALSE(latch.await(0, 0));
}

TEST(CountDownLatchWaiterTest, SharedBudgetOverLatches) {
  CountDownLatchWaiter empty;
  // With no latch added there is nothing to wait for.
  EXPECT_TRUE(empty.awaitMillis(0));

  CountDownLatch released(0), alsoReleased(-1), blocked(1);
  CountDownLatchWaiter waiter;
  EXPECT_TRUE(waiter.add(released).add(alsoReleased).awaitMillis(0));
  waiter.add(blocked);
  // The latches added before stay registered: the two released ones pass, and the blocked one uses
  // up the 150 ms.
  EXPECT_FALSE(waiter.awaitMillis(150));
  // Drops the blocked latch too; were it still registered, the next wait would fail.
  waiter.reset();
  EXPECT_TRUE(waiter.add(released).awaitMillis(0));

  // The first latch uses the whole budget; a released next latch still passes.
  CountDownLatch late(1);
  std::thread counter([&]() {
    sleepmillis(150);
    late.countDown();
  });
  CountDownLatchWaiter sequence;
  EXPECT_TRUE(sequence.add(late).add(released).awaitMillis(kGuardMillis));
  counter.join();
}

}  // namespace
}  // namespace util
}  // namespace korvane
