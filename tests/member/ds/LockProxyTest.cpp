// The lock proxy end to end: owners are threads, re-entry counts, blocking and timed acquisition, leases.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "korvane/client/ILock.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace wire = testmember::codec;
// Exercises the lock from several threads of one client, since a hold belongs to a thread and not
// to a proxy object. The test thread usually takes the lock, a helper thread then tries or waits
// for it, and the futures show whether that thread is blocked or done. The last test reads the
// journal for the thread id, lease and time-out that each form of the call sends. A hold must be
// released or forced open before another thread can get in.
const uint8_t kLockService = 0x07;

class LockProxyTest : public DsFixture {};

TEST_P(LockProxyTest, OwnerIsTheLockingThreadAndHoldsCount) {
  ILock lock("l1", ctx());
  EXPECT_FALSE(lock.isLocked());
  EXPECT_EQ(0, lock.getLockCount());
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.isLocked());
  EXPECT_TRUE(lock.isLockedByCurrentThread());
  EXPECT_EQ(2, lock.getLockCount());

  auto other = onOtherThread([&] {
    bool mine = lock.isLockedByCurrentThread();
    bool got = lock.tryLock();
    try {
      lock.unlock();
      return std::string("unlocked");
    } catch (const exception::IllegalMonitorStateException&) {
      // "refused" needs all three answers: not the owner, tryLock failed and unlock threw.
      return std::string(mine || got ? "wrong" : "refused");
    }
  });
  ASSERT_TRUE(finishes(other));
  EXPECT_EQ("refused", other.get());

  lock.unlock();
  EXPECT_EQ(1, lock.getLockCount());
  lock.unlock();
  EXPECT_FALSE(lock.isLocked());
  EXPECT_THROW(lock.unlock(), exception::IllegalMonitorStateException);
  // A lower bound is enough here; the check is mainly for its routing expectations on every "l1"
  // request, those of the other thread included.
  EXPECT_GT(expectRoutedByName(kLockService, "l1"), 10u);
}

TEST_P(LockProxyTest, LockWaitsForTheOwnerAndTryLockForItsTimeOut) {
  ILock lock("l2", ctx());
  lock.lock();
  auto tryShort = onOtherThread([&] { return lock.tryLock(50); });
  ASSERT_TRUE(finishes(tryShort));
  EXPECT_FALSE(tryShort.get());

  auto waiter = onOtherThread([&] {
    lock.lock();
    bool mine = lock.isLockedByCurrentThread();
    lock.unlock();
    return mine;
  });
  EXPECT_TRUE(stillWaiting(waiter));
  // The waiting call does not hold up this thread's requests on the same connection.
  EXPECT_TRUE(lock.isLockedByCurrentThread());
  // The test thread holds the lock once, so a single unlock lets the waiter in. The waiter unlocks
  // before it returns, which leaves the lock free for the next step.
  lock.unlock();
  ASSERT_TRUE(finishes(waiter));
  EXPECT_TRUE(waiter.get());

  lock.lock();
  auto tryLong = onOtherThread([&] {
    bool got = lock.tryLock(20000);
    // Unlocking without owning the lock throws, so this happens only after a successful tryLock.
    if (got) lock.unlock();
    return got;
  });
  EXPECT_TRUE(stillWaiting(tryLong));
  lock.forceUnlock();
  ASSERT_TRUE(finishes(tryLong));
  EXPECT_TRUE(tryLong.get());
}

TEST_P(LockProxyTest, LeaseEndsTheHold) {
  ILock lock("l3", ctx());
  lock.lock(60000);
  long left = lock.getRemainingLeaseTime();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 60000);
  // Ends the 60 s hold, so that the 50 ms lease below starts on a free lock and is not a re-entry.
  lock.forceUnlock();
  EXPECT_EQ(-1, lock.getRemainingLeaseTime());
  lock.lock(50);
  // Nobody unlocks: only the end of the lease can free the lock, and its moment is polled for.
  EXPECT_TRUE(eventually([&] { return !lock.isLocked(); }));
}

TEST_P(LockProxyTest, RequestsCarryLeaseThreadAndTimeOutInTheirOrder) {
  ILock lock("l4", ctx());
  lock.lock();
  EXPECT_TRUE(lock.tryLock());
  EXPECT_TRUE(lock.tryLock(1234));
  lock.isLockedByCurrentThread();
  // lock and both tryLock calls were entered by one thread, so three holds are open; forceUnlock
  // drops them together.
  lock.forceUnlock();
  const int64_t me = myThreadId();

  std::vector<JournalEntry> locks = requests(wire::LockLockRequest::kType);
  ASSERT_EQ(1u, locks.size());
  wire::LockLockRequest l = decoded<wire::LockLockRequest>(locks[0]);
  EXPECT_EQ(-1, l.leaseTime);
  EXPECT_EQ(me, l.threadId);
  std::vector<JournalEntry> tries = requests(wire::LockTryLockRequest::kType);
  ASSERT_EQ(2u, tries.size());
  wire::LockTryLockRequest first = decoded<wire::LockTryLockRequest>(tries[0]);
  wire::LockTryLockRequest second = decoded<wire::LockTryLockRequest>(tries[1]);
  EXPECT_EQ(me, first.threadId);
  // tryLock without arguments sends the largest long as its lease and 0 as its time-out. The limit
  // follows the width of long, hence the cast to the 64-bit wire field.
  EXPECT_EQ(static_cast<int64_t>(std::numeric_limits<long>::max()), first.lease);
  EXPECT_EQ(0, first.timeout);
  EXPECT_EQ(1234, second.timeout);
  EXPECT_EQ(me, decoded<wire::LockIsLockedByCurrentThreadRequest>(
                    requests(wire::LockIsLockedByCurrentThreadRequest::kType).at(0))
                    .threadId);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LockProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
