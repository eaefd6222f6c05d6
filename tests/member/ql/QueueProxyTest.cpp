// The queue proxy, its typed and raw-pointer front ends and item listeners, end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/IQueue.h"
#include "korvane/client/adaptor/RawPointerQueue.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ql/QlFixture.h"
#include "member/runtime/ThrowKinds.h"
#include "member/service/QueueService.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace mc = testmember::codec;
// Runs queue operations through typed and raw-pointer front ends and checks results, recorded
// requests, blocking behaviour and listener events. Blocking calls run on a second thread with a
// front end of their own, while the test thread waits until the member has parked the request and
// then makes the call that frees it. Events arrive on a listener thread, so tests poll for a count
// before comparing. The constant is the high byte of the queue request types, used to select them
// in the journal.
const uint8_t kQueueService = 0x03;

class QueueProxyTest : public QlFixture {
 protected:
  // Waits (bounded) until a request is parked on the member's queue.
  bool parkedOn(const std::string& name) {
    // Without this wait the test thread could act first, and the other call would then finish
    // without ever having blocked.
    return eventually([&] { return cluster().queues().parkedCount(name) > 0; });
  }
};

TEST_P(QueueProxyTest, OperationsFollowFifoOrderAndGoToThePartitionOfTheName) {
  IQueue<std::string> queue("tasks", ctx());
  EXPECT_EQ(0, queue.size());
  EXPECT_TRUE(queue.toArray().empty());
  EXPECT_FALSE(queue.peek());
  // A timeout of 0 does not wait: an empty queue gives an empty pointer.
  EXPECT_FALSE(queue.poll(0));
  EXPECT_TRUE(queue.offer("a"));
  EXPECT_TRUE(queue.offer("b", 1500));
  queue.put("c");
  EXPECT_TRUE(queue.addAll({"d", "a"}));
  EXPECT_EQ(5, queue.size());
  // Even a queue without a set capacity reports its room as a large number minus the current size,
  // here five.
  EXPECT_EQ(testmember::QueueService::kUnbounded - 5, queue.remainingCapacity());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "a"}), queue.toArray());
  EXPECT_TRUE(queue.contains("c"));
  EXPECT_FALSE(queue.contains("z"));
  EXPECT_TRUE(queue.containsAll({"a", "d"}));
  EXPECT_FALSE(queue.containsAll({"a", "z"}));
  ASSERT_TRUE(queue.peek());
  // peek leaves the head in place, so the poll that follows still gets the same "a".
  EXPECT_EQ("a", *queue.peek());
  boost::shared_ptr<std::string> head = queue.poll(0);
  ASSERT_TRUE(head);
  EXPECT_EQ("a", *head);
  // The queue is now "b", "c", "d", "a". Removing "d" and then "c" leaves "b", "a", so the
  // retainAll below has nothing to drop and returns false.
  EXPECT_TRUE(queue.remove("d"));
  EXPECT_FALSE(queue.remove("d"));
  EXPECT_TRUE(queue.removeAll({"c"}));
  EXPECT_FALSE(queue.retainAll({"a", "b"}));
  std::vector<std::string> drained;
  // The limit of 1 takes "b" only and leaves "a" for the take below.
  EXPECT_EQ(1u, queue.drainTo(drained, 1));
  EXPECT_EQ(std::vector<std::string>{"b"}, drained);
  EXPECT_EQ("a", *queue.take());
  queue.addAll({"x", "y"});
  // drainTo appends to the vector, so the "b" from the earlier drain stays in front of "x" and
  // "y".
  EXPECT_EQ(2u, queue.drainTo(drained));
  EXPECT_EQ((std::vector<std::string>{"b", "x", "y"}), drained);
  queue.offer("z");
  queue.clear();
  EXPECT_EQ(0, queue.size());

  // Another proxy of the name sees the same queue; the untyped forms stay reachable.
  IQueue<std::string> again("tasks", ctx());
  again.offer("q");
  // The base class reference reaches the operations on serialized items, such as contains with a
  // blob instead of a string.
  proxy::IQueueImpl& untyped = queue;
  std::vector<serialization::pimpl::Data> blobs = untyped.toArrayData();
  ASSERT_EQ(1u, blobs.size());
  EXPECT_TRUE(untyped.contains(blobs[0]));
  // A lower bound, so the routing check cannot pass merely because no request was found.
  EXPECT_GT(expectRoutedByName(kQueueService, "tasks"), 20u);
}

TEST_P(QueueProxyTest, TimeoutsReachTheWireUnchangedAndPutAndTakeUseOfferAndPoll) {
  IQueue<int> queue("timeouts", ctx());
  EXPECT_TRUE(queue.offer(1));
  EXPECT_TRUE(queue.offer(2, 1500));
  queue.put(3);
  EXPECT_EQ(1, *queue.poll(1500));
  EXPECT_EQ(2, *queue.take());
  EXPECT_EQ(3, *queue.poll(0));

  // The journal lists the requests in the order of the calls, so the indexes below match the three
  // offers above.
  std::vector<testmember::JournalEntry> offers = requests(mc::QueueOfferRequest::kType);
  ASSERT_EQ(3u, offers.size());
  // An offer without a timeout sends 0, which means it does not wait for room.
  EXPECT_EQ(0, decoded<mc::QueueOfferRequest>(offers[0]).timeout);
  EXPECT_EQ(1500, decoded<mc::QueueOfferRequest>(offers[1]).timeout);
  // put travels as an offer with timeout -1, so it waits until there is room.
  EXPECT_EQ(-1, decoded<mc::QueueOfferRequest>(offers[2]).timeout);
  EXPECT_EQ(testmember::intBlob(3), decoded<mc::QueueOfferRequest>(offers[2]).item);
  std::vector<testmember::JournalEntry> polls = requests(mc::QueuePollRequest::kType);
  ASSERT_EQ(3u, polls.size());
  EXPECT_EQ(1500, decoded<mc::QueuePollRequest>(polls[0]).timeout);
  // take travels as a poll with timeout -1, between the polls with 1500 and 0.
  EXPECT_EQ(-1, decoded<mc::QueuePollRequest>(polls[1]).timeout);
  EXPECT_EQ(0, decoded<mc::QueuePollRequest>(polls[2]).timeout);
  // The separate put and take request types must not be used at all.
  EXPECT_TRUE(requests(mc::QueuePutRequest::kType).empty());
  EXPECT_TRUE(requests(mc::QueueTakeRequest::kType).empty());
}

TEST_P(QueueProxyTest, TakeWaitsForAnItemOfferedByAnotherThread) {
  IQueue<std::string> queue("handoff", ctx());
  std::future<boost::shared_ptr<std::string> > taken = onOtherThread([this] {
    IQueue<std::string> own("handoff", ctx());
    return own.take();
  });
  ASSERT_TRUE(parkedOn("handoff"));
  // A parked take is a waiting request and does not count as an item.
  EXPECT_EQ(0, queue.size());
  EXPECT_TRUE(queue.offer("parcel"));
  // The bounded wait comes before get(), which would block without limit if the take never
  // returned.
  ASSERT_TRUE(finishes(taken));
  boost::shared_ptr<std::string> item = taken.get();
  ASSERT_TRUE(item);
  EXPECT_EQ("parcel", *item);
  // The offered item went to the waiting take and is not left in the queue as well.
  EXPECT_EQ(0, queue.size());
}

TEST_P(QueueProxyTest, AFullQueueRefusesOffersAndParksPutsUntilAPoll) {
  // Set on the member before the first offer, so that one item already fills the queue.
  cluster().queues().setCapacity("bounded", 1);
  IQueue<std::string> queue("bounded", ctx());
  EXPECT_TRUE(queue.offer("first"));
  EXPECT_EQ(0, queue.remainingCapacity());
  EXPECT_FALSE(queue.offer("second"));
  // Waits up to its timeout for room, and is refused because nothing is taken out meanwhile.
  EXPECT_FALSE(queue.offer("second", 20));
  EXPECT_FALSE(queue.addAll({"second"}));
  std::future<void> put = onOtherThread([this] {
    IQueue<std::string> own("bounded", ctx());
    own.put("second");
  });
  ASSERT_TRUE(parkedOn("bounded"));
  // Taking "first" frees the only slot, which lets the parked put store "second".
  EXPECT_EQ("first", *queue.poll(0));
  ASSERT_TRUE(finishes(put));
  // Rethrows here whatever the put may have thrown on its own thread.
  put.get();
  EXPECT_EQ(std::vector<std::string>{"second"}, queue.toArray());
  // A timed poll of an empty queue ends without an item.
  queue.clear();
  EXPECT_FALSE(queue.poll(20));
}

TEST_P(QueueProxyTest, ItemListenersGetEventsWithItemsOnlyWhenAsked) {
  // Three listeners see the same events: one receives the items, one registers without them, and
  // one throws after recording each event.
  RecordingItemListener withItems;
  RecordingItemListener withoutItems;
  RecordingItemListener throwing(true);
  std::string idWith, idWithout, idThrowing;
  {
    // The handler keeps its own copy of the name: the front end may go.
    IQueue<std::string> registering("events", ctx());
    idWith = registering.addItemListener(withItems, true);
    idWithout = registering.addItemListener(withoutItems, false);
    idThrowing = registering.addItemListener(throwing, true);
  }
  EXPECT_NE(idWith, idWithout);
  IQueue<std::string> queue("events", ctx());
  queue.offer("a");
  queue.poll(0);
  queue.addAll({"b", "c"});
  queue.clear();
  // The clear reports one removal per item, in queue order, after the two adds from addAll.
  const std::vector<std::string> expected{"events+a", "events-a", "events+b",
                                          "events+c", "events-b", "events-c"};
  ASSERT_TRUE(eventually([&] { return withItems.count() >= 6 && withoutItems.count() >= 6; }));
  EXPECT_EQ(expected, withItems.events());
  // Without items the events keep their order and the queue's name, but the item is an empty
  // string.
  EXPECT_EQ((std::vector<std::string>{"events+", "events-", "events+", "events+", "events-", "events-"}),
            withoutItems.events());
  // Six events reach this listener although it throws from each one, so an exception must not end
  // its registration.
  ASSERT_TRUE(eventually([&] { return throwing.count() >= 6; }));
  for (const std::string& uuid : withItems.memberUuids()) {
    bool known = false;
    // The member named in an event must be one of the running cluster, whichever of them sent it.
    for (int m = 0; m < cluster().memberCount(); ++m) known = known || uuid == cluster().uuid(m);
    EXPECT_TRUE(known) << uuid;
  }

  EXPECT_TRUE(queue.removeItemListener(idWith));
  EXPECT_FALSE(queue.removeItemListener(idWith));
  // Counted after both removals above, so only the unknown id is measured: it must be refused
  // without a request.
  const size_t removes = requests(mc::QueueRemoveListenerRequest::kType).size();
  EXPECT_FALSE(queue.removeItemListener("never-registered"));
  EXPECT_EQ(removes, requests(mc::QueueRemoveListenerRequest::kType).size());
  queue.offer("d");
  // The seventh event at the listener still registered shows that the offer of "d" was delivered,
  // which gives the following check on the removed listener its meaning.
  ASSERT_TRUE(eventually([&] { return withoutItems.count() >= 7; }));
  EXPECT_EQ(6u, withItems.count());
  EXPECT_TRUE(queue.removeItemListener(idWithout));
  EXPECT_TRUE(queue.removeItemListener(idThrowing));
}

// Counts every call, then acts (throws, or calls the client).
class ActingItemListener : public ItemListener<std::string> {
 public:
  explicit ActingItemListener(std::function<void()> act) : act_(std::move(act)) {}
  void itemAdded(const ItemEvent<std::string>&) override {
    // Counted before acting, because the action may throw and the call would then be missed.
    ++calls;
    act_();
  }
  void itemRemoved(const ItemEvent<std::string>&) override {
    ++calls;
    act_();
  }
  // Written on the listener thread and polled from the test thread, hence atomic.
  std::atomic<int> calls{0};

 private:
  std::function<void()> act_;
};

TEST_P(QueueProxyTest, ItemListenersThatThrowAnythingOrCallTheClientLeaveItRunning) {
  IQueue<std::string> queue("guarded", ctx());
  // Guards refusals, which the listener thread fills and the test thread reads at the end.
  std::mutex mutex;
  std::vector<std::string> refusals;
  std::vector<ThrowKind> kinds = throwKinds();
  // On "kv.inListener" a blocking call could never read its own reply: it is refused at once.
  kinds.push_back({"blocking call", [&] {
                     try {
                       queue.size();
                     } catch (const exception::IllegalStateException& e) {
                       std::lock_guard<std::mutex> guard(mutex);
                       refusals.push_back(e.what());
                       // Rethrown after noting the message, so the refusal also leaves the
                       // listener as an exception, like the other kinds.
                       throw;
                     }
                   }});
  std::vector<std::unique_ptr<ActingItemListener> > listeners;
  // One listener per kind at the same index. Each is allocated separately, so its address stays
  // the same when the vector grows.
  for (const ThrowKind& kind : kinds) {
    listeners.emplace_back(new ActingItemListener(kind.raise));
    queue.addItemListener(*listeners.back(), true);
  }
  // Runs on a second thread so that the wait for the result can be bounded by finishes.
  std::future<bool> offers = onOtherThread([&] { return queue.offer("a") && queue.offer("b"); });
  ASSERT_TRUE(finishes(offers)) << "the offers stalled";
  EXPECT_TRUE(offers.get());
  // Two offers mean two calls for each listener, however it ended its first call.
  for (size_t i = 0; i < listeners.size(); ++i) {
    EXPECT_TRUE(eventually([&] { return listeners[i]->calls.load() >= 2; })) << kinds[i].name;
  }
  // The call that was refused on the listener thread works from the test thread, and both items
  // were stored.
  EXPECT_EQ(2, queue.size());
  std::lock_guard<std::mutex> guard(mutex);
  // The listener with the blocking call ran once per offered item, so two refusals are expected.
  ASSERT_EQ(2u, refusals.size());
  for (const std::string& refusal : refusals) {
    EXPECT_NE(std::string::npos, refusal.find("kv.inListener")) << refusal;
  }
}

TEST_P(QueueProxyTest, RawPointerQueueHandsOutOwnedItemsAndALazyArray) {
  IQueue<std::string> queue("raw", ctx());
  adaptor::RawPointerQueue<std::string> raw(queue);
  EXPECT_FALSE(raw.peek());
  std::unique_ptr<DataArray<std::string> > empty = raw.toArray();
  EXPECT_EQ(0u, empty->size());
  EXPECT_TRUE(raw.offer("one"));
  EXPECT_TRUE(raw.offer("two"));
  // Called through the adaptor, an offer without a timeout also sends 0.
  EXPECT_EQ(0, decoded<mc::QueueOfferRequest>(requests(mc::QueueOfferRequest::kType).back()).timeout);
  EXPECT_EQ(2, raw.size());
  std::unique_ptr<DataArray<std::string> > all = raw.toArray();
  ASSERT_EQ(2u, all->size());
  // Read from the back first: elements can be accessed in any order.
  EXPECT_EQ("two", *all->get(1));
  EXPECT_EQ("one", *(*all)[0]);
  std::unique_ptr<std::string> head = raw.peek();
  ASSERT_TRUE(head);
  EXPECT_EQ("one", *head);
  // peek handed out an object of its own and left the item queued, so take returns "one" again and
  // the size drops to 1.
  std::unique_ptr<std::string> taken = raw.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ("one", *taken);
  EXPECT_EQ(-1, decoded<mc::QueuePollRequest>(requests(mc::QueuePollRequest::kType).back()).timeout);
  EXPECT_EQ(1, raw.size());
}

TEST_P(QueueProxyTest, AnItemOfAnotherTypeFailsInTheConversionAndStaysQueued) {
  IQueue<int> ints("mixed", ctx());
  ints.offer(7);
  IQueue<std::string> texts("mixed", ctx());
  // The item reaches the client and fails only when it is converted to a string. peek and toArray
  // remove nothing, so the int front end can still read 7.
  EXPECT_THROW(texts.peek(), exception::ClassCastException);
  EXPECT_THROW(texts.toArray(), exception::ClassCastException);
  EXPECT_EQ(7, *ints.peek());
}

TEST_P(QueueProxyTest, DestroyDropsTheQueueInTheCluster) {
  IQueue<std::string> queue("doomed", ctx());
  queue.offer("x");
  queue.destroy();
  EXPECT_EQ(0, cluster().queues().size("doomed"));
  // The front end can still be used after destroy and finds an empty queue under the same name.
  EXPECT_EQ(0, queue.size());
}

// Repeats every queue test for each shape, with shapeName supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Shapes, QueueProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
