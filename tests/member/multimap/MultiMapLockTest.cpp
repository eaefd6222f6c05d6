// MultiMap key locks end to end: owners by thread, re-entry, waiting writers and lockers, leases, forced
// unlock, and the lease and time-out fields the requests carry.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/codec/MemberCodecs.h"
#include "member/multimap/MultiMapFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MultiMapLockTest = MultiMapFixture;
namespace codec = testmember::codec;

// Locks are owned by thread, so each rival attempt runs on a thread of its own; on this one it
// would simply re-enter.
TEST_P(MultiMapLockTest, LocksBelongToTheirThread) {
  MultiMap<std::string, int> m = multiMap<std::string, int>("locks");
  m.lock("k");
  m.lock("k");  // re-entrant
  EXPECT_TRUE(m.isLocked("k"));
  EXPECT_FALSE(m.isLocked("other"));
  std::future<bool> other = onOtherThread([&] { return m.tryLock("k"); });
  ASSERT_TRUE(finishes(other));
  EXPECT_FALSE(other.get()) << "another thread does not get it";
  // The wait of 100 runs out while the lock is still held, so the timed attempt also ends in
  // false.
  std::future<bool> timed = onOtherThread([&] { return m.tryLock("k", 100); });
  ASSERT_TRUE(finishes(timed));
  EXPECT_FALSE(timed.get());
  std::future<void> foreignUnlock = onOtherThread([&] { m.unlock("k"); });
  ASSERT_TRUE(finishes(foreignUnlock));
  // The exception is stored in the future and rethrown by get(), which is why the check is here
  // and not where unlock is called.
  EXPECT_THROW(foreignUnlock.get(), exception::IllegalMonitorStateException);
  EXPECT_TRUE(m.put("k", 1)) << "the owner changes its key at once";

  // Each lock needs its own unlock. The hold count goes from 2 to 1, still locked, then to 0; a
  // further unlock has no owner and throws.
  m.unlock("k");
  EXPECT_TRUE(m.isLocked("k")) << "locked twice, unlocked once";
  m.unlock("k");
  EXPECT_FALSE(m.isLocked("k"));
  EXPECT_THROW(m.unlock("k"), exception::IllegalMonitorStateException);
  EXPECT_TRUE(m.tryLock("k"));
  m.unlock("k");
}

// Queues a writer and a locker behind one held lock, then checks that a single unlock lets both
// finish.
TEST_P(MultiMapLockTest, WritersAndLockersWaitForTheUnlock) {
  MultiMap<std::string, int> m = multiMap<std::string, int>("waiting");
  m.lock("k");
  std::future<bool> writer = onOtherThread([&] { return m.put("k", 5); });
  EXPECT_TRUE(stillWaiting(writer)) << "the put waits while another thread holds the lock";
  // The locker releases the lock on the thread that took it. Without this the writer could be left
  // waiting, as either of the two may go first.
  std::future<bool> locker = onOtherThread([&] {
    bool taken = m.tryLock("k", 30000);
    if (taken) m.unlock("k");
    return taken;
  });
  EXPECT_TRUE(stillWaiting(locker));
  EXPECT_TRUE(m.get("k").empty()) << "reads do not wait";
  m.unlock("k");
  ASSERT_TRUE(finishes(writer));
  EXPECT_TRUE(writer.get());
  ASSERT_TRUE(finishes(locker));
  EXPECT_TRUE(locker.get());
  EXPECT_EQ((std::vector<int>{5}), m.get("k"));
}

// The first thread takes the lock and finishes without releasing it, so the key stays locked with
// nobody left to unlock it in the ordinary way.
TEST_P(MultiMapLockTest, ForceUnlockFreesAnotherThreadsLock) {
  MultiMap<int, int> m = multiMap<int, int>("forced");
  std::future<void> holder = onOtherThread([&] { m.lock(1); });
  ASSERT_TRUE(finishes(holder));
  holder.get();
  EXPECT_FALSE(m.tryLock(1));
  // Works without being the owner, where a plain unlock would throw.
  m.forceUnlock(1);
  EXPECT_FALSE(m.isLocked(1));
  EXPECT_TRUE(m.tryLock(1));
  m.forceUnlock(1);
}

// This thread never unlocks the key, so the end of the lease is the one thing that can let the
// waiter in.
TEST_P(MultiMapLockTest, LeaseEndsTheHold) {
  MultiMap<int, int> m = multiMap<int, int>("lease");
  m.lock(1, 200);
  EXPECT_TRUE(m.isLocked(1));
  // The waiter's limit of 30000 is far above the lease of 200, so its own time-out does not decide
  // the result.
  std::future<bool> waiter = onOtherThread([&] {
    bool taken = m.tryLock(1, 30000);
    if (taken) m.unlock(1);
    return taken;
  });
  ASSERT_TRUE(finishes(waiter));
  EXPECT_TRUE(waiter.get()) << "the lease ended the first hold";
}

// Makes the calls first and then reads the journal, where the requests of each type are in call
// order.
TEST_P(MultiMapLockTest, LockRequestsCarryLeaseAndTimeOutAsGiven) {
  MultiMap<int, int> m = multiMap<int, int>("fields");
  m.lock(1);
  m.unlock(1);
  m.lock(1, -5);
  m.unlock(1);
  m.lock(1, 60000);
  m.forceUnlock(1);
  EXPECT_TRUE(m.tryLock(2));
  // Succeeds because the same thread already holds key 2. The two holds are why two unlocks
  // follow.
  EXPECT_TRUE(m.tryLock(2, 1234));
  m.unlock(2);
  m.unlock(2);

  const std::vector<codec::MultiMapLockRequest> locks = recorded<codec::MultiMapLockRequest>();
  ASSERT_EQ(3u, locks.size());
  EXPECT_EQ(-1, locks[0].lease) << "lock without a lease";
  // -5 in 32 bits, widened without its sign, would be 4294967296 - 5 = 4294967291. The 64-bit
  // field must keep the negative number.
  EXPECT_EQ(-5, locks[1].lease) << "sign-extended, not 4294967291";
  EXPECT_EQ(60000, locks[2].lease);
  for (const codec::MultiMapLockRequest& r : locks) EXPECT_EQ(myThreadId(), r.threadId);

  const std::vector<codec::MultiMapTryLockRequest> tries = recorded<codec::MultiMapTryLockRequest>();
  ASSERT_EQ(2u, tries.size());
  // tryLock takes no lease here, and the request then carries the largest 32-bit signed number.
  // The time-out is 0 when none is given, so that attempt does not wait.
  EXPECT_EQ(2147483647, tries[0].lease);
  EXPECT_EQ(0, tries[0].timeout);
  EXPECT_EQ(2147483647, tries[1].lease);
  EXPECT_EQ(1234, tries[1].timeout);
  for (const codec::MultiMapTryLockRequest& r : tries) EXPECT_EQ(myThreadId(), r.threadId);

  // The member matches an unlock to its owner by thread id, so the unlocks must carry the same id
  // as the locks.
  for (const codec::MultiMapUnlockRequest& r : recorded<codec::MultiMapUnlockRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  // Asserted, not merely expected, because the lines below read element 0.
  ASSERT_EQ(1u, recorded<codec::MultiMapForceUnlockRequest>().size());
  const std::vector<testmember::JournalEntry> forced = cluster().journal().ofType(0x0214);
  EXPECT_EQ(forced[0].computedPartitionId, forced[0].framePartitionId) << "to the key's partition";
  if (smart()) {
    EXPECT_TRUE(forced[0].reachedOwner());
  }
}

// The lock rules must hold in each cluster shape, so the whole suite is repeated for them.
INSTANTIATE_TEST_SUITE_P(Shapes, MultiMapLockTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
