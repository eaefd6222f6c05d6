// The queue engine: FIFO order, capacity, parked offers and polls, item events, driven by request frames.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "member/service/QueueService.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Drives the queue "q" with request frames and checks replies, order and events, using a second
// connection where a request has to wait or a listener has to receive. The helpers fill in the
// requests, while capacity and the number of parked requests are reached directly through the
// cluster object. A test that needs a waiting request sends it with sendRequest and calls parked
// before it goes on, because otherwise the next request could overtake it. Each test builds on the
// queue contents that its earlier steps left.
class QueueServiceTest : public ServiceFixture {
 protected:
  template <typename Request>
  Request item(const Bytes& value) {
    Request r = named<Request>("q");
    r.item = value;
    return r;
  }
  template <typename Request>
  Request items(const std::vector<Bytes>& values) {
    Request r = named<Request>("q");
    r.items = values;
    return r;
  }
  // A time-out of zero gives a full queue's refusal at once, and a positive one waits that long
  // for room.
  codec::QueueOfferRequest offer(const Bytes& value, int64_t timeout = 0) {
    codec::QueueOfferRequest r = item<codec::QueueOfferRequest>(value);
    r.timeout = timeout;
    return r;
  }
  // Zero answers at once even when the queue is empty, a positive time-out waits for an item, and
  // the tests use -1 for a poll that stays parked.
  codec::QueuePollRequest poll(int64_t timeout = 0) {
    codec::QueuePollRequest r = named<codec::QueuePollRequest>("q");
    r.timeout = timeout;
    return r;
  }
  std::optional<Bytes> itemOf(const Frame& f) { return decode<codec::NullableDataResponse>(f).response; }
  // Reads through the iterator request, which leaves the items in the queue, so it can be called
  // between steps.
  std::vector<Bytes> all() {
    return decode<codec::DataListResponse>(call(named<codec::QueueIteratorRequest>("q"))).response;
  }
  // Waits (bounded) until `n` requests are parked on "q".
  bool parked(size_t n) {
    // Polls for about five seconds at most. The count must equal `n` exactly, so more parked
    // requests than expected also end in false.
    for (int i = 0; i < 500; ++i) {
      if (cluster_->queues().parkedCount("q") == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const Bytes a = stringBlob("a");
  const Bytes b = stringBlob("b");
  const Bytes c = stringBlob("c");
};

TEST_F(QueueServiceTest, ItemsLeaveInTheOrderTheyCame) {
  EXPECT_TRUE(boolean(named<codec::QueueIsEmptyRequest>("q")));
  EXPECT_FALSE(itemOf(call(poll())));
  EXPECT_FALSE(itemOf(call(named<codec::QueuePeekRequest>("q"))));
  EXPECT_TRUE(boolean(offer(a)));
  EXPECT_TRUE(boolean(offer(b)));
  EXPECT_TRUE(boolean(offer(a)));
  EXPECT_EQ(integer(named<codec::QueueSizeRequest>("q")), 3);
  // Without a set capacity the limit is the largest int32 value, and the three queued items are
  // taken off it.
  EXPECT_EQ(integer(named<codec::QueueRemainingCapacityRequest>("q")),
            std::numeric_limits<int32_t>::max() - 3);
  EXPECT_EQ(all(), (std::vector<Bytes>{a, b, a}));
  // The peek leaves the item in place, so "a" is still at the head for the removal below.
  EXPECT_EQ(itemOf(call(named<codec::QueuePeekRequest>("q"))), a);
  EXPECT_TRUE(boolean(item<codec::QueueContainsRequest>(b)));
  EXPECT_FALSE(boolean(item<codec::QueueContainsRequest>(c)));
  EXPECT_TRUE(boolean(items<codec::QueueContainsAllRequest>({a, b})));
  EXPECT_FALSE(boolean(items<codec::QueueContainsAllRequest>({a, c})));
  // remove takes the first equal item only.
  EXPECT_TRUE(boolean(item<codec::QueueRemoveRequest>(a)));
  EXPECT_FALSE(boolean(item<codec::QueueRemoveRequest>(c)));
  // The removal turned a, b, a into b, a, so the poll gets "b" and the take gets the second "a"
  // without waiting.
  EXPECT_EQ(itemOf(call(poll())), b);
  codec::QueueTakeRequest take = named<codec::QueueTakeRequest>("q");
  EXPECT_EQ(itemOf(call(take)), a);
  codec::QueuePutRequest put = item<codec::QueuePutRequest>(c);
  EXPECT_EQ(call(put).type, codec::VoidResponse::kType);
  EXPECT_EQ(all(), std::vector<Bytes>{c});
  EXPECT_EQ(integer(named<codec::QueueSizeRequest>("other")), 0);
}

TEST_F(QueueServiceTest, BulkOperationsDrainAndCompare) {
  EXPECT_TRUE(boolean(items<codec::QueueAddAllRequest>({a, b, c, a})));
  // The bulk requests report whether the queue changed, so adding an empty list gives false.
  EXPECT_FALSE(boolean(items<codec::QueueAddAllRequest>({})));
  // Removes both copies of "a", so a, b, c, a becomes b, c. A second try finds none and gives
  // false.
  EXPECT_TRUE(boolean(items<codec::QueueCompareAndRemoveAllRequest>({a})));
  EXPECT_EQ(all(), (std::vector<Bytes>{b, c}));
  EXPECT_FALSE(boolean(items<codec::QueueCompareAndRemoveAllRequest>({a})));
  // Everything queued is in the list, so nothing is dropped and the answer is false. Retaining
  // just "c" drops "b" and gives true.
  EXPECT_FALSE(boolean(items<codec::QueueCompareAndRetainAllRequest>({b, c})));
  EXPECT_TRUE(boolean(items<codec::QueueCompareAndRetainAllRequest>({c})));
  EXPECT_EQ(all(), std::vector<Bytes>{c});

  boolean(items<codec::QueueAddAllRequest>({a, b}));
  codec::QueueDrainToMaxSizeRequest drain = named<codec::QueueDrainToMaxSizeRequest>("q");
  drain.maxSize = 2;
  // The queue holds c, a, b, so a limit of 2 takes the first two and leaves "b" for the full drain
  // below.
  EXPECT_EQ(decode<codec::DataListResponse>(call(drain)).response, (std::vector<Bytes>{c, a}));
  // A limit of zero takes nothing. If it meant no limit, "b" would be missing from the later
  // drain.
  drain.maxSize = 0;
  EXPECT_TRUE(decode<codec::DataListResponse>(call(drain)).response.empty());
  boolean(offer(c));
  EXPECT_EQ(decode<codec::DataListResponse>(call(named<codec::QueueDrainToRequest>("q"))).response,
            (std::vector<Bytes>{b, c}));
  boolean(offer(a));
  EXPECT_EQ(call(named<codec::QueueClearRequest>("q")).type, codec::VoidResponse::kType);
  EXPECT_TRUE(all().empty());
}

TEST_F(QueueServiceTest, ParkedPollIsAnsweredByTheNextOfferWhileOtherRequestsGoOn) {
  auto waiter = connect(0, false);
  waiter->sendRequest(poll(-1));
  int64_t pollId = waiter->lastCorrelationId();
  // The poll must be parked before the offer is sent. Otherwise it could simply find the item in
  // the queue and the waiting would go untested.
  ASSERT_TRUE(parked(1));
  EXPECT_FALSE(waiter->read(kShortWait));
  EXPECT_EQ(integer(named<codec::QueueSizeRequest>("q")), 0);
  EXPECT_TRUE(boolean(offer(a)));
  std::optional<Frame> answer = waiter->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->correlationId, pollId);
  EXPECT_EQ(itemOf(*answer), a);
  // The item went to the parked poll and did not stay in the queue as well.
  EXPECT_EQ(integer(named<codec::QueueSizeRequest>("q")), 0);
}

TEST_F(QueueServiceTest, TimedPollEndsWithoutAnItem) {
  EXPECT_FALSE(itemOf(call(poll(50))));
  // A poll that timed out must leave the list of parked requests, or a later offer could be spent
  // on it.
  EXPECT_EQ(cluster_->queues().parkedCount("q"), 0u);
}

TEST_F(QueueServiceTest, CapacityParksOffersUntilAPollMakesRoom) {
  cluster_->queues().setCapacity("q", 1);
  EXPECT_TRUE(boolean(offer(a)));
  EXPECT_EQ(integer(named<codec::QueueRemainingCapacityRequest>("q")), 0);
  EXPECT_FALSE(boolean(offer(b)));
  EXPECT_FALSE(boolean(offer(b, 30)));
  // The bulk add is refused as well while the queue is full, and it does not wait for room.
  EXPECT_FALSE(boolean(items<codec::QueueAddAllRequest>({b})));

  auto putter = connect(0, false);
  putter->sendRequest(item<codec::QueuePutRequest>(b));
  ASSERT_TRUE(parked(1));
  // Taking "a" frees the single place, which lets the parked put store "b" and get its answer.
  EXPECT_EQ(itemOf(call(poll())), a);
  std::optional<Frame> done = putter->read();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->type, codec::VoidResponse::kType);
  EXPECT_EQ(all(), std::vector<Bytes>{b});
}

TEST_F(QueueServiceTest, APollParkedOnAClosedConnectionTakesNothing) {
  auto waiter = connect(0, false);
  waiter->sendRequest(poll(-1));
  ASSERT_TRUE(parked(1));
  waiter->close();
  // The member notices the close on its reader thread; wait until an offer finds the waiter gone.
  bool kept = false;
  // An offer may still be taken by the parked poll until the close is noticed, so one offer proves
  // nothing. The loop repeats it for about two seconds at most and stops once an item stays in the
  // queue.
  for (int i = 0; i < 200 && !kept; ++i) {
    boolean(offer(a));
    kept = integer(named<codec::QueueSizeRequest>("q")) > 0;
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(cluster_->queues().parkedCount("q"), 0u);
}

TEST_F(QueueServiceTest, ListenersGetAddedAndRemovedEvents) {
  auto withValues = connect(0, false);
  codec::QueueAddListenerRequest add = named<codec::QueueAddListenerRequest>("q");
  add.includeValue = true;
  std::string id = decode<codec::StringResponse>(call(add, withValues.get())).response;
  // Read before anything else is sent on this connection, because it returns the id of the latest
  // request. The events carry the id of the registration.
  int64_t corr = withValues->lastCorrelationId();

  boolean(offer(a));
  itemOf(call(poll()));
  // The bulk add and the clear report one event per item in queue order, not one event for the
  // whole request.
  boolean(items<codec::QueueAddAllRequest>({b, c}));
  call(named<codec::QueueClearRequest>("q"));
  const int32_t expected[] = {kItemAdded, kItemRemoved, kItemAdded, kItemAdded, kItemRemoved, kItemRemoved};
  // A removed event carries its item too, so both kinds are checked against the same table.
  const Bytes* expectedItems[] = {&a, &a, &b, &c, &b, &c};
  for (int i = 0; i < 6; ++i) {
    std::optional<Frame> e = withValues->read();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->correlationId, corr);
    EXPECT_EQ(e->flags, kFlagWhole | kFlagEvent);
    codec::ItemEvent v = decode<codec::ItemEvent>(*e);
    EXPECT_EQ(v.eventType, expected[i]);
    EXPECT_EQ(v.item, *expectedItems[i]);
    EXPECT_EQ(v.uuid, cluster_->uuid(0));
  }
  codec::QueueRemoveListenerRequest remove = named<codec::QueueRemoveListenerRequest>("q");
  remove.registrationId = id;
  EXPECT_TRUE(boolean(remove));
  EXPECT_FALSE(boolean(remove));
  // This offer would have caused an event before the removal, so silence shows that the
  // registration is gone.
  boolean(offer(a));
  EXPECT_FALSE(withValues->read(kShortWait));
}

TEST_F(QueueServiceTest, DestroyDropsTheItems) {
  boolean(offer(a));
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "q";
  destroy.serviceName = "kv:impl:queueService";
  EXPECT_EQ(call(destroy).type, codec::VoidResponse::kType);
  EXPECT_EQ(integer(named<codec::QueueSizeRequest>("q")), 0);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
