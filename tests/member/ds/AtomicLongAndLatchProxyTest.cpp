// The atomic-long and count-down-latch proxies end to end.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "korvane/client/IAtomicLong.h"
#include "korvane/client/ICountDownLatch.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace wire = testmember::codec;

// Drives counters and latches against a running cluster, then reads the cluster's journal to see
// which requests the calls became. The values returned prove the member's arithmetic; the journal
// proves routing by name and the fields sent. The request totals count calls one by one, so adding
// a proxy call to a test changes the number it expects. Latches share the atomic long's service
// name, yet their requests carry the service byte 0x0c instead of 0x0a.
class AtomicLongAndLatchProxyTest : public DsFixture {};

TEST_P(AtomicLongAndLatchProxyTest, AtomicLongOperations) {
  IAtomicLong counter("a1", ctx());
  EXPECT_EQ(0, counter.get());
  EXPECT_EQ(1, counter.incrementAndGet());
  EXPECT_EQ(1, counter.getAndIncrement());
  EXPECT_EQ(2, counter.getAndAdd(10));
  EXPECT_EQ(7, counter.addAndGet(-5));
  EXPECT_EQ(6, counter.decrementAndGet());
  EXPECT_FALSE(counter.compareAndSet(5, 50));
  EXPECT_TRUE(counter.compareAndSet(6, 60));
  EXPECT_EQ(60, counter.getAndSet(-3));
  counter.set(42);
  EXPECT_EQ(42, counter.get());
  // The value runs 0, 1, 2, 12, 7, 6, 60, -3, 42. Each of the eleven calls sends one request, the
  // refused compareAndSet(5, 50) included.
  EXPECT_EQ(11u, expectRoutedByName(0x0a, "a1"));
  // Every read is a get-and-add of 0; increments travel as add-and-get and get-and-add of one.
  EXPECT_EQ(0u, requests(wire::AtomicLongGetRequest::kType).size());
  EXPECT_EQ(0u, requests(wire::AtomicLongIncrementAndGetRequest::kType).size());
  std::vector<JournalEntry> getAndAdds = requests(wire::AtomicLongGetAndAddRequest::kType);
  // In arrival order: the first get (0), getAndIncrement (1), getAndAdd(10) and the last get (0).
  ASSERT_EQ(4u, getAndAdds.size());
  EXPECT_EQ(0, decoded<wire::AtomicLongGetAndAddRequest>(getAndAdds[0]).delta);
  EXPECT_EQ(1, decoded<wire::AtomicLongGetAndAddRequest>(getAndAdds[1]).delta);
}

TEST_P(AtomicLongAndLatchProxyTest, ValuesBeyondThirtyTwoBitsFollowTheWidthOfLong) {
  IAtomicLong counter("a2", ctx());
  const int64_t big = (int64_t(1) << 40) + 5;
  counter.set(static_cast<long>(std::numeric_limits<long>::max()));
  EXPECT_EQ(std::numeric_limits<long>::max(), counter.get());
  // With a 32-bit long the cast would cut 2^40 + 5 down to 5, so the value is tried only where it
  // fits.
  if (sizeof(long) == 8) {
    counter.set(static_cast<long>(big));
    EXPECT_EQ(static_cast<long>(big), counter.get());
  }
}

TEST_P(AtomicLongAndLatchProxyTest, LatchAwaitEndsWhenTheCountReachesZero) {
  ICountDownLatch latch("c1", ctx());
  EXPECT_TRUE(latch.trySetCount(2));
  EXPECT_FALSE(latch.trySetCount(5));
  EXPECT_EQ(2, latch.getCount());
  EXPECT_FALSE(latch.await(30));
  // A latch name of its own keeps this call out of the count for "c1" below.
  EXPECT_THROW(ICountDownLatch("c-negative", ctx()).trySetCount(-1), exception::IllegalArgumentException);

  auto waiter = onOtherThread([&] { return latch.await(20000); });
  EXPECT_TRUE(stillWaiting(waiter));
  ICountDownLatch remote("c1", secondClient());
  remote.countDown();
  // The first countDown only takes the count from 2 to 1, which must not wake the waiter.
  EXPECT_TRUE(stillWaiting(waiter));
  remote.countDown();
  ASSERT_TRUE(finishes(waiter));
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(0, latch.getCount());
  EXPECT_TRUE(latch.await(0));
  // Two trySetCount, two getCount, three await and two countDown calls; the second client's
  // requests land in the same journal.
  EXPECT_EQ(9u, expectRoutedByName(0x0c, "c1"));
}

TEST_P(AtomicLongAndLatchProxyTest, LatchCarriesTheAtomicLongServiceName) {
  ICountDownLatch latch("shared-name", ctx());
  IAtomicLong counter("shared-name", ctx());
  EXPECT_EQ("kv:impl:atomicLongService", latch.getServiceName());
  EXPECT_EQ(counter.getServiceName(), latch.getServiceName());
  latch.destroy();
  std::vector<JournalEntry> destroys = requests(wire::ClientDestroyProxyRequest::kType);
  ASSERT_EQ(1u, destroys.size());
  wire::ClientDestroyProxyRequest d = decoded<wire::ClientDestroyProxyRequest>(destroys[0]);
  EXPECT_EQ("shared-name", d.name);
  EXPECT_EQ("kv:impl:atomicLongService", d.serviceName);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AtomicLongAndLatchProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
