// Ringbuffer<E> against the test member: routing by name, the remembered capacity, sequences, single reads
// (items, none, the null value, stale sequences) and destroy.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ringbuffer/RingbufferFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Drives ring buffer proxies of a running client and checks both ends of each exchange: the values
// the calls return, and the requests the test member wrote to its journal. The base set-up runs
// before the client starts, because the client needs a cluster to connect to. Tests shape the
// member's store directly through store() and then reach the same ring by its name through the
// proxy.
class RingbufferProxyTest : public RingbufferFixture {
 protected:
  void SetUp() override {
    RingbufferFixture::SetUp();
    startClient();
  }
};

TEST_P(RingbufferProxyTest, EveryRequestGoesToThePartitionOfTheName) {
  store().setCapacity("rb", 5);
  boost::shared_ptr<Ringbuffer<std::string> > rb = ringbuffer<std::string>("rb");
  EXPECT_EQ("rb", rb->getName());
  EXPECT_EQ("kv:impl:ringbufferService", rb->getServiceName());
  EXPECT_EQ(5, rb->capacity());
  EXPECT_EQ(0, rb->size());
  // An empty ring has its tail one below its head, so the size, tail - head + 1, is -1 - 0 + 1 =
  // 0, and the first add gets sequence 0.
  EXPECT_EQ(-1, rb->tailSequence());
  EXPECT_EQ(0, rb->headSequence());
  EXPECT_EQ(5, rb->remainingCapacity());
  EXPECT_EQ(0, rb->add("a"));
  std::unique_ptr<std::string> a = rb->readOne(0);
  ASSERT_TRUE(a);
  EXPECT_EQ("a", *a);

  const int32_t partition = cluster().partitionIdOf(testmember::stringBlob("rb"));
  size_t n = 0;
  for (const testmember::JournalEntry& e : cluster().journal().entries()) {
    // The high byte of the type selects the ring buffer's messages: 0x1904 >> 8 is 0x19, while the
    // client's own requests, such as 0x0004, are skipped.
    if ((e.type >> 8) != 0x19) continue;
    ++n;
    EXPECT_EQ(partition, e.framePartitionId) << std::hex << e.type;
    // Without smart routing a request may enter the cluster through a member that does not own the
    // partition, so only the partition id is checked then.
    if (smart()) {
      EXPECT_TRUE(e.reachedOwner()) << std::hex << e.type;
    }
  }
  // One request for each of capacity, size, tailSequence, headSequence, remainingCapacity, add and
  // readOne. The name and the service name are answered locally.
  EXPECT_EQ(7u, n);
}

TEST_P(RingbufferProxyTest, CapacityIsAskedOncePerProxy) {
  boost::shared_ptr<Ringbuffer<std::string> > rb = ringbuffer<std::string>("rb");
  EXPECT_EQ(testmember::RingbufferStore::kDefaultCapacity, rb->capacity());
  EXPECT_EQ(testmember::RingbufferStore::kDefaultCapacity, rb->capacity());
  // The second call was answered from the value the first proxy remembered.
  EXPECT_EQ(1u, recorded<testmember::codec::RingbufferCapacityRequest>().size());
  // A new proxy of the same name asks again, and lives in the same partition.
  boost::shared_ptr<Ringbuffer<std::string> > again = ringbuffer<std::string>("rb");
  EXPECT_NE(rb.get(), again.get());
  again->capacity();
  EXPECT_EQ(2u, recorded<testmember::codec::RingbufferCapacityRequest>().size());
  std::vector<testmember::JournalEntry> asks = cluster().journal().ofType(0x1904);
  ASSERT_EQ(2u, asks.size());
  EXPECT_EQ(asks[0].framePartitionId, asks[1].framePartitionId);
}

// With capacity 2, "a", "b" and "c" get sequences 0, 1 and 2. The third add pushes out "a", so the
// head moves to 1 and the size stays 2 - 1 + 1 = 2.
TEST_P(RingbufferProxyTest, AddOverwritesTheOldestAndAlwaysSendsPolicyZero) {
  store().setCapacity("rb", 2);
  boost::shared_ptr<Ringbuffer<std::string> > rb = ringbuffer<std::string>("rb");
  EXPECT_EQ(0, rb->add("a"));
  EXPECT_EQ(1, rb->add("b"));
  EXPECT_EQ(2, rb->add("c"));
  EXPECT_EQ(2, rb->size());
  EXPECT_EQ(1, rb->headSequence());
  EXPECT_EQ(2, rb->tailSequence());
  EXPECT_EQ(0, rb->remainingCapacity());
  std::vector<testmember::codec::RingbufferAddRequest> adds =
      recorded<testmember::codec::RingbufferAddRequest>();
  ASSERT_EQ(3u, adds.size());
  for (const testmember::codec::RingbufferAddRequest& a : adds) {
    EXPECT_EQ("rb", a.name);
    EXPECT_EQ(0, a.overflowPolicy);
  }
  EXPECT_EQ(testmember::stringBlob("c"), adds[2].item);
}

TEST_P(RingbufferProxyTest, ReadOneGivesTheItemNothingOrTheMembersError) {
  store().setCapacity("rb", 2);
  boost::shared_ptr<Ringbuffer<std::string> > rb = ringbuffer<std::string>("rb");
  rb->add("a");
  // The null value stored as an item reads as no item, like an absent one.
  store().add("rb", testmember::Bytes(8, 0), testmember::RingbufferStore::kOverwrite);
  EXPECT_EQ(nullptr, rb->readOne(1));
  // Sequence 2 is one past the tail, so nothing is there yet; this gives null rather than an
  // error.
  EXPECT_EQ(nullptr, rb->readOne(2));
  std::unique_ptr<std::string> a = rb->readOne(0);
  ASSERT_TRUE(a);
  EXPECT_EQ("a", *a);

  rb->add("b");  // "a" falls off
  try {
    // "b" took sequence 2 and moved the head to 1, so sequence 0 is now below the head.
    rb->readOne(0);
    FAIL() << "read a sequence that fell off";
  } catch (const exception::ExecutionException& e) {
    EXPECT_EQ(19, e.getErrorCode());
    EXPECT_EQ(54, e.getCauseErrorCode());
  }
  // A blob of another type fails in deserialization, as the serialization service reports it.
  boost::shared_ptr<Ringbuffer<int> > ints = ringbuffer<int>("rb");
  // Sequence 2 holds the string "b", which cannot be read as an int.
  EXPECT_THROW(ints->readOne(2), exception::ClassCastException);
}

TEST_P(RingbufferProxyTest, DestroySendsTheDestroyRequestAndTheProxyStaysUsable) {
  boost::shared_ptr<Ringbuffer<std::string> > rb = ringbuffer<std::string>("rb");
  rb->add("a");
  rb->destroy();
  std::vector<testmember::codec::ClientDestroyProxyRequest> destroys =
      recorded<testmember::codec::ClientDestroyProxyRequest>();
  ASSERT_EQ(1u, destroys.size());
  EXPECT_EQ("rb", destroys[0].name);
  EXPECT_EQ("kv:impl:ringbufferService", destroys[0].serviceName);
  // The member dropped the ring, so the same proxy sees an empty one, and its next add starts
  // again at sequence 0.
  EXPECT_EQ(-1, rb->tailSequence());
  EXPECT_EQ(0, rb->add("b"));
  // Dropping a proxy sends nothing.
  const size_t before = cluster().journal().entries().size();
  rb.reset();
  EXPECT_EQ(before, cluster().journal().entries().size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, RingbufferProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
