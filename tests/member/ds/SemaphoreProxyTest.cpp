// The semaphore proxy end to end: permits, blocking and timed acquisition woken by another client.
#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
