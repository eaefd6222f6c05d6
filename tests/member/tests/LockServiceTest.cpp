// Locks: owners, re-entry, parked acquisition, time-outs, leases and forced unlock, driven by request frames.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "member/tests/ServiceFixture.h"

namespace korvane {
namespace testmember {
namespace {

// Drives one lock named "l" by requests and checks who holds it, how often, and when a waiting
// request is answered. An owner is the pair of client and thread id, and the thread id is just a
// number in the request, so a single connection can act as several threads. Requests that must
// wait are sent on a second connection without reading the reply at once; the test then releases
// the lock, or lets its lease run out, and reads the late reply. A lease of -1 or of the largest
// 64-bit value means that the hold does not end by itself.
class LockServiceTest : public ServiceFixture {
 protected:
  codec::LockLockRequest lockOf(int64_t thread, int64_t lease = -1) {
    codec::LockLockRequest r = named<codec::LockLockRequest>("l");
    r.threadId = thread;
    r.leaseTime = lease;
    return r;
  }
  codec::LockTryLockRequest tryLockOf(int64_t thread, int64_t timeout) {
    codec::LockTryLockRequest r = named<codec::LockTryLockRequest>("l");
    r.threadId = thread;
    r.lease = std::numeric_limits<int64_t>::max();
    r.timeout = timeout;
    return r;
  }
  codec::LockUnlockRequest unlockOf(int64_t thread) {
    codec::LockUnlockRequest r = named<codec::LockUnlockRequest>("l");
    r.threadId = thread;
    return r;
  }
  bool lockedBy(int64_t thread, RawClient* c = nullptr) {
    codec::LockIsLockedByCurrentThreadRequest r = named<codec::LockIsLockedByCurrentThreadRequest>("l");
    r.threadId = thread;
    return boolean(r, c);
  }
  bool isLocked() { return boolean(named<codec::LockIsLockedRequest>("l")); }
  int32_t count() { return integer(named<codec::LockGetLockCountRequest>("l")); }
  int64_t lease() { return longValue(named<codec::LockGetRemainingLeaseTimeRequest>("l")); }
};

TEST_F(LockServiceTest, OwnerIsClientAndThreadAndReentryCounts) {
  EXPECT_FALSE(isLocked());
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(call(lockOf(1)).type, codec::VoidResponse::kType);
  EXPECT_EQ(call(lockOf(1)).type, codec::VoidResponse::kType);
  EXPECT_TRUE(isLocked());
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(lockedBy(1));
  EXPECT_FALSE(lockedBy(2));
  auto other = connect(0, true);  // another client, same thread id
  EXPECT_FALSE(lockedBy(1, other.get()));
  // Code 28 is the answer to an unlock by anyone but the owner: here another client with the same
  // thread id, below another thread of the same client, and at the end a lock that nobody holds.
  EXPECT_EQ(errorCode(unlockOf(1), other.get()), 28);
  EXPECT_EQ(errorCode(unlockOf(2)), 28);
  // Two locks need two unlocks: the count goes from 2 to 1 and the lock stays held until the
  // second.
  call(unlockOf(1));
  EXPECT_EQ(count(), 1);
  call(unlockOf(1));
  EXPECT_FALSE(isLocked());
  EXPECT_EQ(errorCode(unlockOf(1)), 28);
}

TEST_F(LockServiceTest, LockParksWithoutHoldingUpTheConnection) {
  call(lockOf(1));
  auto waiter = connect(0, false);
  int64_t parked = waiter->sendRequest(lockOf(2));
  // The same connection is still served while its lock request waits.
  EXPECT_FALSE(lockedBy(2, waiter.get()));
  // The query above was answered before the older lock request, so replies need not follow the
  // order of requests. That is why the grant is matched by its correlation id below.
  EXPECT_FALSE(waiter->read(kShortWait));
  call(unlockOf(1));
  std::optional<Frame> granted = waiter->read();
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->correlationId, parked);
  EXPECT_EQ(granted->type, codec::VoidResponse::kType);
  EXPECT_TRUE(lockedBy(2, waiter.get()));
}

TEST_F(LockServiceTest, TryLockGivesUpAtItsTimeOutOrGetsTheLock) {
  call(lockOf(1));
  EXPECT_FALSE(boolean(tryLockOf(2, 0)));
  // A negative time-out acts like zero: the request fails and does not wait.
  EXPECT_FALSE(boolean(tryLockOf(2, -5)));
  EXPECT_FALSE(boolean(tryLockOf(2, 50)));
  EXPECT_TRUE(boolean(tryLockOf(1, 0)));  // re-entry
  EXPECT_EQ(count(), 2);

  auto waiter = connect(0, false);
  waiter->sendRequest(tryLockOf(2, 10000));
  EXPECT_FALSE(waiter->read(kShortWait));
  // A forced unlock ends the hold whatever its count, here 2, and wakes the waiter at once.
  call(named<codec::LockForceUnlockRequest>("l"));
  std::optional<Frame> granted = waiter->read();
  ASSERT_TRUE(granted);
  EXPECT_TRUE(decode<codec::BoolResponse>(*granted).response);
  EXPECT_TRUE(lockedBy(2, waiter.get()));
}

TEST_F(LockServiceTest, LeaseEndsTheHoldAndIsReported) {
  // -1 is reported both for a free lock and for one held without a lease, so this value alone does
  // not tell them apart.
  EXPECT_EQ(lease(), -1);
  call(lockOf(1));
  EXPECT_EQ(lease(), -1);
  call(named<codec::LockForceUnlockRequest>("l"));
  call(tryLockOf(1, 0));  // the largest lease means none
  EXPECT_EQ(lease(), -1);
  call(named<codec::LockForceUnlockRequest>("l"));

  call(lockOf(1, 60000));
  int64_t left = lease();
  // Some time may have passed since the lock was taken, so only the range is checked: above 0 and
  // at most 60000.
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 60000);
  call(named<codec::LockForceUnlockRequest>("l"));

  call(lockOf(1, 30));
  auto waiter = connect(0, false);
  // Nobody unlocks here. The waiter can only succeed because the lease of 30 ends long before its
  // time-out of 10000.
  EXPECT_TRUE(boolean(tryLockOf(2, 10000), waiter.get()));
}

TEST_F(LockServiceTest, WaiterWhoseConnectionClosedNeverGetsTheLock) {
  call(lockOf(1));
  auto waiter = connect(0, false);
  waiter->sendRequest(lockOf(2));
  EXPECT_FALSE(waiter->read(kShortWait));
  waiter->close();
  // Give the member a bounded moment to see the close before the lock is released.
  for (int i = 0; i < 100 && cluster_->connections().size() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  call(unlockOf(1));
  EXPECT_FALSE(isLocked());
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
