// The semaphore proxy end to end: permits, blocking and timed acquisition woken by another client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/ISemaphore.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace wire = testmember::codec;
const uint8_t kSemaphoreService = 0x0d;

class SemaphoreProxyTest : public DsFixture {};

TEST_P(SemaphoreProxyTest, PermitsAreInitialisedOnceAndCounted) {
  ISemaphore semaphore("s1", ctx());
  EXPECT_TRUE(semaphore.init(3));
  EXPECT_FALSE(semaphore.init(10));
  EXPECT_EQ(3, semaphore.availablePermits());
  semaphore.acquire();
  EXPECT_TRUE(semaphore.tryAcquire());
  EXPECT_FALSE(semaphore.tryAcquire(2));
  EXPECT_TRUE(semaphore.tryAcquire(1, 0L));
  EXPECT_EQ(0, semaphore.availablePermits());
  semaphore.release(5);
  semaphore.reducePermits(1);
  EXPECT_EQ(4, semaphore.drainPermits());
  EXPECT_EQ(0, semaphore.availablePermits());
  EXPECT_THROW(semaphore.release(-1), exception::IllegalArgumentException);
  EXPECT_EQ(13u, expectRoutedByName(kSemaphoreService, "s1"));
}

TEST_P(SemaphoreProxyTest, AcquireWaitsForAReleaseFromAnotherClient) {
  ISemaphore semaphore("s2", ctx());
  semaphore.init(0);
  EXPECT_FALSE(semaphore.tryAcquire(1, 50L));
  auto waiter = onOtherThread([&] {
    semaphore.acquire(2);
    return semaphore.availablePermits();
  });
  EXPECT_TRUE(stillWaiting(waiter));

  ISemaphore other("s2", secondClient());
  other.release();
  EXPECT_TRUE(stillWaiting(waiter));
  other.release(2);
  ASSERT_TRUE(finishes(waiter));
  EXPECT_EQ(1, waiter.get());

  auto timed = onOtherThread([&] { return semaphore.tryAcquire(2, 20000L); });
  EXPECT_TRUE(stillWaiting(timed));
  other.release();
  ASSERT_TRUE(finishes(timed));
  EXPECT_TRUE(timed.get());
}

TEST_P(SemaphoreProxyTest, ShortFormsSendOnePermitAndNoWait) {
  ISemaphore semaphore("s3", ctx());
  semaphore.init(10);
  semaphore.tryAcquire();
  semaphore.tryAcquire(3);
  semaphore.tryAcquire(250L);
  semaphore.acquire();
  semaphore.release();
  std::vector<JournalEntry> tries = requests(wire::SemaphoreTryAcquireRequest::kType);
  ASSERT_EQ(3u, tries.size());
  const int32_t permits[] = {1, 3, 1};
  const int64_t timeouts[] = {0, 0, 250};
  for (size_t i = 0; i < 3; ++i) {
    wire::SemaphoreTryAcquireRequest r = decoded<wire::SemaphoreTryAcquireRequest>(tries[i]);
    EXPECT_EQ(permits[i], r.permits);
    EXPECT_EQ(timeouts[i], r.timeout);
  }
  EXPECT_EQ(
      1,
      decoded<wire::SemaphoreAcquireRequest>(requests(wire::SemaphoreAcquireRequest::kType).at(0)).permits);
  EXPECT_EQ(
      1,
      decoded<wire::SemaphoreReleaseRequest>(requests(wire::SemaphoreReleaseRequest::kType).at(0)).permits);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SemaphoreProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

// Redo on: a blocking acquire may be sent again when the member it waits on stops answering.
class SemaphoreFailoverTest : public DsFixture {
 protected:
  void SetUp() override {
    ClientClusterFixture::SetUp();
    makeConfig().setRedoOperation(true);
    startClient();
  }
  // Members at which an acquire arrived, in arrival order.
  std::vector<int> acquiredAt() {
    std::vector<int> members;
    for (const JournalEntry& e : requests(wire::SemaphoreAcquireRequest::kType)) members.push_back(e.member);
    return members;
  }
};

TEST_P(SemaphoreFailoverTest, AcquireParkedOnAHealthyMemberIsNeverTakenAwayFromIt) {
  ISemaphore semaphore("parked", ctx());
  semaphore.init(0);
  auto waiter = onOtherThread([&]() -> std::string {
    try {
      semaphore.acquire();
      return "acquired";
    } catch (exception::IException& e) {
      return e.what();
    }
  });
  const auto isAcquire = [](const JournalEntry& e) { return e.type == wire::SemaphoreAcquireRequest::kType; };
  ASSERT_TRUE(cluster().journal().waitFor(isAcquire, 1, kWaitLimit));
  const int silent = acquiredAt().front();
  cluster().pauseMember(silent);
  // Once the silent member's connection stops heart-beating the acquire goes to another member, once.
  ASSERT_TRUE(cluster().journal().waitFor(isAcquire, 2, kWaitLimit));
  const int healthy = acquiredAt().back();
  EXPECT_NE(silent, healthy);
  // It then waits there, heart-beating: further wait slices (3 s each) leave it where it is.
  EXPECT_FALSE(cluster().journal().waitFor(isAcquire, 3, std::chrono::milliseconds(10000)))
      << "acquire sent again, members in order: " << ::testing::PrintToString(acquiredAt());
  EXPECT_TRUE(stillWaiting(waiter));
  // The silent member goes for good; its parked acquire goes with its connection.
  cluster().stopMember(silent);
  semaphore.release(3);
  ASSERT_TRUE(finishes(waiter));
  EXPECT_EQ("acquired", waiter.get());
  // One acquire answered, no permit taken by an abandoned one.
  EXPECT_EQ(2, semaphore.availablePermits());
}

INSTANTIATE_TEST_SUITE_P(ThreeMembers, SemaphoreFailoverTest,
                         ::testing::Values(ClusterShape{3, true}, ClusterShape{3, false}), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
