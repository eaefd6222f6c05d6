// Ringbuffers: sequences, overflow policies, single and batched reads, parked reads and stale sequences,
// driven by request frames.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "member/service/RingbufferService.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Drives ringbuffers with request frames and checks sequences, overflow handling and reads that
// have to wait. SetUp gives "rb" a capacity of 3, so a fourth item is enough to overwrite the
// oldest one or to be refused. The helpers build requests for "rb", while capacity, wait limit,
// stored items and the number of parked reads are reached directly through the cluster object.
// Reads that should wait are sent on a second connection, so that adds on the default one can
// complete them or make them stale.
constexpr int32_t kOverwrite = RingbufferStore::kOverwrite;
constexpr int32_t kFail = RingbufferStore::kFail;

class RingbufferServiceTest : public ServiceFixture {
 protected:
  // The base SetUp has to run first, because the next line uses cluster_. The capacity is set
  // before a test first touches "rb".
  void SetUp() override {
    ServiceFixture::SetUp();
    cluster_->ringbuffers().setCapacity("rb", 3);
  }

  // Returns the sequence given to the item, or -1 when kFail refuses it because the buffer is
  // full.
  int64_t add(const std::string& item, int32_t policy = kOverwrite) {
    codec::RingbufferAddRequest r = named<codec::RingbufferAddRequest>("rb");
    r.overflowPolicy = policy;
    r.item = stringBlob(item);
    return longValue(r);
  }
  codec::RingbufferAddAllRequest addAll(const std::vector<std::string>& items, int32_t policy) {
    codec::RingbufferAddAllRequest r = named<codec::RingbufferAddAllRequest>("rb");
    for (const std::string& i : items) r.valueList.push_back(stringBlob(i));
    r.overflowPolicy = policy;
    return r;
  }
  codec::RingbufferReadOneRequest readOne(int64_t sequence) {
    codec::RingbufferReadOneRequest r = named<codec::RingbufferReadOneRequest>("rb");
    r.sequence = sequence;
    return r;
  }
  // minCount decides whether the read can be answered now or has to wait, and maxCount caps how
  // many items one reply holds.
  codec::RingbufferReadManyRequest readMany(int64_t start, int32_t minCount, int32_t maxCount) {
    codec::RingbufferReadManyRequest r = named<codec::RingbufferReadManyRequest>("rb");
    r.startSequence = start;
    r.minCount = minCount;
    r.maxCount = maxCount;
    return r;
  }
  // Also checks that the count reported in the reply agrees with the number of items it holds.
  std::vector<Bytes> items(const Frame& reply) {
    codec::ReadResultResponse r = decode<codec::ReadResultResponse>(reply);
    EXPECT_EQ(r.readCount, static_cast<int32_t>(r.items.size()));
    return r.items;
  }
  static std::vector<Bytes> blobs(const std::vector<std::string>& texts) {
    std::vector<Bytes> out;
    for (const std::string& t : texts) out.push_back(stringBlob(t));
    return out;
  }
  int64_t head() { return longValue(named<codec::RingbufferHeadSequenceRequest>("rb")); }
  int64_t tail() { return longValue(named<codec::RingbufferTailSequenceRequest>("rb")); }
  int64_t size() { return longValue(named<codec::RingbufferSizeRequest>("rb")); }
  int64_t remaining() { return longValue(named<codec::RingbufferRemainingCapacityRequest>("rb")); }
  // A stale read comes back as an outer error with the stale sequence as its cause, so both codes
  // and the class name of the cause are checked.
  void expectStale(const Frame& reply) {
    ErrorInfo e = decodeError(reply);
    EXPECT_EQ(e.errorCode, 19);
    EXPECT_EQ(e.causeErrorCode, 54);
    EXPECT_EQ(e.causeClassName, std::optional<std::string>("StaleSequenceException"));
  }
};

TEST_F(RingbufferServiceTest, SequencesGrowAndTheOldestItemIsOverwrittenWhenFull) {
  EXPECT_EQ(longValue(named<codec::RingbufferCapacityRequest>("rb")), 3);
  EXPECT_EQ(longValue(named<codec::RingbufferCapacityRequest>("other")), RingbufferStore::kDefaultCapacity);
  EXPECT_EQ(size(), 0);
  EXPECT_EQ(head(), 0);
  // An empty buffer has its tail one below its head, so tail - head + 1 gives a size of 0.
  EXPECT_EQ(tail(), -1);
  EXPECT_EQ(remaining(), 3);

  EXPECT_EQ(add("a"), 0);
  EXPECT_EQ(add("b"), 1);
  EXPECT_EQ(remaining(), 1);
  EXPECT_EQ(add("c"), 2);
  // The fourth item overwrites sequence 0, so the head moves to 1 while the tail goes to 3. The
  // size stays at 3 - 1 + 1 = 3.
  EXPECT_EQ(add("d"), 3);
  EXPECT_EQ(size(), 3);
  EXPECT_EQ(head(), 1);
  EXPECT_EQ(tail(), 3);
  EXPECT_EQ(remaining(), 0);
  EXPECT_EQ(cluster_->ringbuffers().items("rb"), blobs({"b", "c", "d"}));

  EXPECT_EQ(decode<codec::NullableDataResponse>(call(readOne(1))).response,
            std::optional<Bytes>(stringBlob("b")));
  EXPECT_EQ(decode<codec::NullableDataResponse>(call(readOne(3))).response,
            std::optional<Bytes>(stringBlob("d")));
  // Past the tail: no item, at once.
  EXPECT_FALSE(decode<codec::NullableDataResponse>(call(readOne(4))).response);
  // Sequence 0 was overwritten and -1 lies below the head as well, so both are stale, unlike the
  // read past the tail, which just finds no item.
  expectStale(call(readOne(0)));
  expectStale(call(readOne(-1)));
}

TEST_F(RingbufferServiceTest, FailPolicyRefusesWhenFullAndAddAllIsAllOrNothing) {
  // A bulk add answers with the sequence of its last item, here 1 for the second of two.
  EXPECT_EQ(longValue(addAll({"a", "b"}, kFail)), 1);
  // One place is free but two are needed, so neither item is stored. The next add gets sequence 2,
  // which shows that the refusal used up no sequence.
  EXPECT_EQ(longValue(addAll({"c", "d"}, kFail)), -1);
  EXPECT_EQ(add("c", kFail), 2);
  EXPECT_EQ(add("d", kFail), -1);
  EXPECT_EQ(cluster_->ringbuffers().items("rb"), blobs({"a", "b", "c"}));
  // "d" and "e" get sequences 3 and 4. One place was free before "c" came and none is now, so "a"
  // and "b" are overwritten.
  EXPECT_EQ(longValue(addAll({"d", "e"}, kOverwrite)), 4);
  EXPECT_EQ(cluster_->ringbuffers().items("rb"), blobs({"c", "d", "e"}));

  EXPECT_EQ(errorCode(addAll({}, kOverwrite)), 25);
  EXPECT_EQ(errorCode(addAll({"x"}, 2)), 25);
  codec::RingbufferAddRequest unknown = named<codec::RingbufferAddRequest>("rb");
  unknown.overflowPolicy = -1;
  unknown.item = stringBlob("x");
  EXPECT_EQ(errorCode(unknown), 25);
  // The tail is still at 4, so none of the rejected requests stored an item.
  EXPECT_EQ(tail(), 4);
}

TEST_F(RingbufferServiceTest, ReadManyAnswersAtOnceWhenTheMinimumIsThereAndChecksItsArguments) {
  for (const char* s : {"a", "b", "c"}) add(s);
  // Three items are there, but the maximum of 2 cuts the reply short.
  EXPECT_EQ(items(call(readMany(0, 1, 2))), blobs({"a", "b"}));
  // Two items from sequence 1 on satisfy the minimum, so the read is answered without waiting for
  // the maximum of 10.
  EXPECT_EQ(items(call(readMany(1, 2, 10))), blobs({"b", "c"}));
  // Sequence 3 is the one after the tail, which is a valid start. With a minimum of 0 the reply
  // comes at once and is empty.
  EXPECT_TRUE(items(call(readMany(3, 0, 10))).empty());

  struct Case {
    int64_t start;
    int32_t minCount;
    int32_t maxCount;
    int32_t code;
  };
  // The tail is 2 here, so 3 is the highest start accepted and 5 is rejected, not parked.
  const Case cases[] = {
      {0, -1, 5, 25},    // negative minimum
      {0, 3, 2, 25},     // maximum below minimum
      {0, 1, 1001, 25},  // above the batch limit
      {5, 1, 5, 25},     // past tail + 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorCode(readMany(c.start, c.minCount, c.maxCount)), c.code) << c.start << " " << c.minCount;
  }
  // The range is valid and its item is present, so the error comes from the filter alone.
  codec::RingbufferReadManyRequest filtered = readMany(0, 1, 1);
  filtered.filter = stringBlob("f");
  EXPECT_EQ(errorCode(filtered), 65);

  add("d");  // capacity 3: "a" falls off
  expectStale(call(readMany(0, 1, 5)));
}

TEST_F(RingbufferServiceTest, ReadManyParksUntilEnoughItemsWithoutBlockingOthers) {
  auto reader = connect(0, false);
  int64_t id = reader->sendRequest(readMany(0, 2, 10));
  EXPECT_FALSE(reader->read(kShortWait));
  // The read is counted as parked on the member, so the silence above is not just a slow reply.
  EXPECT_EQ(cluster_->ringbuffers().parkedReads("rb"), 1u);

  EXPECT_EQ(add("a"), 0);  // other requests are answered meanwhile
  // One item is still below the minimum of 2, so the first add must not release the read.
  EXPECT_FALSE(reader->read(kShortWait));
  EXPECT_EQ(add("b"), 1);
  std::optional<Frame> reply = reader->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->correlationId, id);
  EXPECT_EQ(items(*reply), blobs({"a", "b"}));
  EXPECT_EQ(cluster_->ringbuffers().parkedReads("rb"), 0u);
}

TEST_F(RingbufferServiceTest, ParkedReadEndsAtTheLimitOnDestroyAndWhenItsSequenceFallsOff) {
  // The wait limit: answered with what is there (nothing).
  cluster_->ringbuffers().setReadWaitLimit(std::chrono::milliseconds(100));
  auto reader = connect(0, false);
  reader->sendRequest(readMany(0, 1, 10));
  std::optional<Frame> late = reader->read();
  ASSERT_TRUE(late);
  EXPECT_TRUE(items(*late).empty());

  // Raised again so that the reads below end for the reason under test and not because of the
  // limit.
  cluster_->ringbuffers().setReadWaitLimit(std::chrono::milliseconds(60000));
  // Overwritten while waiting: three adds into capacity 3 leave sequence 0 held, the fourth drops it.
  reader->sendRequest(readMany(0, 5, 10));
  for (const char* s : {"a", "b", "c"}) add(s);
  // Three items are fewer than the minimum of 5, and sequence 0 is still held, so the read goes on
  // waiting.
  EXPECT_FALSE(reader->read(kShortWait));
  add("d");
  std::optional<Frame> stale = reader->read();
  ASSERT_TRUE(stale);
  expectStale(*stale);

  // Destroyed while waiting: error 15; the next use finds a new, empty ringbuffer.
  reader->sendRequest(readMany(4, 1, 10));
  EXPECT_FALSE(reader->read(kShortWait));
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "rb";
  destroy.serviceName = "kv:impl:ringbufferService";
  EXPECT_EQ(call(destroy).type, codec::VoidResponse::kType);
  std::optional<Frame> destroyed = reader->read();
  ASSERT_TRUE(destroyed);
  // The destroy answers the parked read with an error instead of leaving its client waiting.
  EXPECT_EQ(decodeError(*destroyed).errorCode, 15);
  EXPECT_EQ(tail(), -1);
}

TEST_F(RingbufferServiceTest, ReadsOfAClosedConnectionAreDropped) {
  auto reader = connect(0, false);
  // At most 250 adds follow, far fewer than the minimum of 1000, so the read cannot end by being
  // fulfilled.
  codec::RingbufferReadManyRequest r = readMany(0, 1000, 1000);
  // A separate name avoids the capacity of 3 set for "rb", where the fourth add would end the read
  // as stale.
  r.name = "big";
  reader->sendRequest(r);
  EXPECT_FALSE(reader->read(kShortWait));
  EXPECT_EQ(cluster_->ringbuffers().parkedReads("big"), 1u);
  reader->close();
  // The member drops the read at the first change after it noticed the closed connection.
  codec::RingbufferAddRequest a = named<codec::RingbufferAddRequest>("big");
  a.item = stringBlob("x");
  bool dropped = false;
  // An add sent before the member noticed the close leaves the read parked, so adds are repeated
  // every 20 ms for about five seconds at most.
  for (int i = 0; i < 250 && !dropped; ++i) {
    longValue(a);
    dropped = cluster_->ringbuffers().parkedReads("big") == 0;
    if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
