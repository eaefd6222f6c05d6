// The transactional multimap and queue end to end: typed and raw-pointer front ends inside a transaction,
// what the requests carry, and what the objects hold after commit and rollback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/IQueue.h"
#include "korvane/client/MultiMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalMultiMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalQueue.h"
#include "member/service/QueueService.h"
#include "member/txn/TxnFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using Strings = std::vector<std::string>;

// Drives the transactional multimap and queue through their typed and raw-pointer front ends and
// compares the transaction's view with that of ordinary handles on the same client context. The
// usual path is to seed through an ordinary handle, call begin(), take the transactional object,
// operate on it, and then commit or roll back. Afterwards the ordinary handle shows what was
// published, and the journal shows the request counts and the time-outs that were sent. One test
// also lets a poll wait on a second thread while an item is offered from outside.
class TransactionalMultiMapAndQueueTest : public TxnFixture {
 protected:
  // Makes a fresh ordinary handle for the name; what it reads is the committed state, apart from
  // the transaction in progress.
  MultiMap<std::string, std::string> committedMultiMap(const std::string& name) {
    return MultiMap<std::string, std::string>(name, ctx());
  }
  IQueue<std::string> committedQueue(const std::string& name) { return IQueue<std::string>(name, ctx()); }
};

TEST_P(TransactionalMultiMapAndQueueTest, MultiMapChangesAreSeenInTheTransactionAndPublishedAtCommit) {
  committedMultiMap("txMultiMap").put("1", "Oslo");
  begin();
  TransactionalMultiMap<std::string, std::string> mm = txMultiMap<std::string, std::string>("txMultiMap");
  EXPECT_EQ("kv:impl:multiMapService", mm.getServiceName());
  EXPECT_TRUE(mm.put("1", "Tokyo"));
  EXPECT_TRUE(mm.put("1", "Istanbul"));
  // A value is kept once per key, so repeating "Tokyo" under "1" is refused and changes nothing.
  EXPECT_FALSE(mm.put("1", "Tokyo"));
  EXPECT_TRUE(mm.put("2", "Paris"));
  // The committed value comes first, followed by the transaction's additions in the order they
  // were put.
  EXPECT_EQ((Strings{"Oslo", "Tokyo", "Istanbul"}), mm.get("1"));
  EXPECT_EQ(3, mm.valueCount("1"));
  // The size counts values, not keys: three under "1" and one under "2".
  EXPECT_EQ(4, mm.size());
  EXPECT_TRUE(mm.get("9").empty());
  EXPECT_TRUE(mm.remove("1", "Oslo"));
  // The pair is already gone in the transaction's view, so the same remove now answers false.
  EXPECT_FALSE(mm.remove("1", "Oslo"));
  // Removing by key alone returns the values that were dropped, which takes the size from 3 to 2.
  EXPECT_EQ(Strings{"Paris"}, mm.remove("2"));
  EXPECT_EQ(2, mm.size());
  // The ordinary handle still counts just the seeded "Oslo", although the transaction has already
  // removed it.
  EXPECT_EQ(1, committedMultiMap("txMultiMap").size());

  context().commitTransaction();
  MultiMap<std::string, std::string> after = committedMultiMap("txMultiMap");
  EXPECT_EQ((Strings{"Tokyo", "Istanbul"}), after.get("1"));
  EXPECT_TRUE(after.get("2").empty());
  // Four puts were sent, including the refused duplicate: the answer comes from the member, not
  // from a check in the client. The two entry removes count the same way, one successful and one
  // not.
  EXPECT_EQ(4u, expectSentInTransaction<wire::TransactionalMultiMapPutRequest>("txMultiMap", myThreadId()));
  EXPECT_EQ(
      2u, expectSentInTransaction<wire::TransactionalMultiMapRemoveEntryRequest>("txMultiMap", myThreadId()));
  EXPECT_EQ(1u,
            expectSentInTransaction<wire::TransactionalMultiMapRemoveRequest>("txMultiMap", myThreadId()));
}

TEST_P(TransactionalMultiMapAndQueueTest, RawPointerMultiMapLoadsTheSampleEntries) {
  begin();
  TransactionalMultiMap<std::string, std::string> mm = txMultiMap<std::string, std::string>("txMultiMap");
  adaptor::RawPointerTransactionalMultiMap<std::string, std::string> raw(mm);
  raw.put("1", "Tokyo");
  raw.put("1", "Istanbul");
  raw.put("2", "Paris");
  raw.put("3", "New York");
  std::unique_ptr<DataArray<std::string> > one = raw.get("1");
  ASSERT_EQ(2u, one->size());
  EXPECT_EQ("Istanbul", *one->get(1));
  // For a key without values the result is an empty array, not an empty pointer, so size() can be
  // called on it directly.
  EXPECT_EQ(0u, raw.get("4")->size());
  EXPECT_EQ(4, raw.size());
  // Counts the values under one key, whereas size() just above covers the whole multimap.
  EXPECT_EQ(1, raw.valueCount("3"));
  context().commitTransaction();
  MultiMap<std::string, std::string> after = committedMultiMap("txMultiMap");
  EXPECT_EQ((Strings{"Tokyo", "Istanbul"}), after.get("1"));
  EXPECT_EQ(Strings{"Paris"}, after.get("2"));
  EXPECT_EQ(Strings{"New York"}, after.get("3"));
}

TEST_P(TransactionalMultiMapAndQueueTest, QueueOffersReachTheQueueAtCommitInOrder) {
  begin();
  TransactionalQueue<std::string> queue = txQueue<std::string>("txQueue");
  EXPECT_EQ("kv:impl:queueService", queue.getServiceName());
  // The raw front end wraps the typed queue, so its offers belong to the same transaction.
  adaptor::RawPointerTransactionalQueue<std::string> raw(queue);
  for (const char* city : {"Tokyo", "Istanbul", "Paris", "New York"}) EXPECT_TRUE(raw.offer(city));
  EXPECT_EQ(4, raw.size());
  // The transaction counts four items while the ordinary queue is still empty: offers are held
  // back until the commit.
  EXPECT_EQ(0, committedQueue("txQueue").size());
  context().commitTransaction();
  EXPECT_EQ((Strings{"Tokyo", "Istanbul", "Paris", "New York"}), committedQueue("txQueue").toArray());
  EXPECT_EQ(4u, expectSentInTransaction<wire::TransactionalQueueOfferRequest>("txQueue", myThreadId()));
  for (const JournalEntry& e : requests(wire::TransactionalQueueOfferRequest::kType)) {
    // An offer made without a time-out goes out with 0.
    EXPECT_EQ(0, decoded<wire::TransactionalQueueOfferRequest>(e).timeout);
  }
}

TEST_P(TransactionalMultiMapAndQueueTest, QueuePollsTakeAtCommitAndRollbackKeepsTheItems) {
  // This handle is kept for the whole test and used before, between and after the two
  // transactions.
  IQueue<std::string> plain = committedQueue("txQueue");
  plain.offer("a");
  plain.offer("b");
  begin();
  TransactionalQueue<std::string> queue = txQueue<std::string>("txQueue");
  boost::shared_ptr<std::string> head = queue.poll();
  ASSERT_TRUE(head);
  EXPECT_EQ("a", *head);
  // The polled "a" no longer counts in the transaction, which leaves "b".
  EXPECT_EQ(1, queue.size());
  // The time-outs differ so that each can be recognised in the journal below. There is room in the
  // queue, so both offers succeed whatever the time-out is.
  EXPECT_TRUE(queue.offer("c", 2500));
  EXPECT_TRUE(queue.offer("d", -1));
  adaptor::RawPointerTransactionalQueue<std::string> raw(queue);
  std::unique_ptr<std::string> next = raw.poll(100);
  ASSERT_TRUE(next);
  EXPECT_EQ("b", *next);
  // Both seeded items have been polled, so the two that are left are the transaction's own "c" and
  // "d".
  EXPECT_EQ(2, queue.size());
  context().rollbackTransaction();
  // The rollback puts the polled items back in their original order and discards "c" and "d".
  EXPECT_EQ((Strings{"a", "b"}), plain.toArray());

  std::vector<JournalEntry> offers = requests(wire::TransactionalQueueOfferRequest::kType);
  ASSERT_EQ(2u, offers.size());
  EXPECT_EQ(2500, decoded<wire::TransactionalQueueOfferRequest>(offers[0]).timeout);
  // A negative time-out goes out sign-extended.
  EXPECT_EQ(-1, decoded<wire::TransactionalQueueOfferRequest>(offers[1]).timeout);
  std::vector<JournalEntry> polls = requests(wire::TransactionalQueuePollRequest::kType);
  ASSERT_EQ(2u, polls.size());
  // poll() without an argument sends 0, and the raw front end passes its 100 through unchanged.
  EXPECT_EQ(0, decoded<wire::TransactionalQueuePollRequest>(polls[0]).timeout);
  EXPECT_EQ(100, decoded<wire::TransactionalQueuePollRequest>(polls[1]).timeout);

  // The same context can begin again after a rollback. The queue is fetched anew for the second
  // transaction, and "a" is at the head again.
  context().beginTransaction();
  TransactionalQueue<std::string> again = txQueue<std::string>("txQueue");
  EXPECT_EQ("a", *again.poll());
  context().commitTransaction();
  // Only the commit makes a poll final: "a" is gone for good and "b" stays.
  EXPECT_EQ(Strings{"b"}, plain.toArray());
}

TEST_P(TransactionalMultiMapAndQueueTest, AnEmptyPollWaitsItsTimeOutAndAnswersNone) {
  begin();
  TransactionalQueue<std::string> queue = txQueue<std::string>("txQueue");
  // On an empty queue the three forms agree on an empty result: no time-out, a short one and the
  // untyped pollData.
  EXPECT_FALSE(queue.poll());
  EXPECT_FALSE(queue.poll(50));
  EXPECT_FALSE(queue.pollData(0));
  // An item offered outside the transaction while a poll waits is handed to it.
  auto waiting = onOtherThread([&queue] { return queue.poll(20000); });
  // Checked before the offer, so that the item is known to arrive during the wait and not ahead of
  // it.
  EXPECT_TRUE(stillWaiting(waiting));
  committedQueue("txQueue").offer("late");
  // The 20 second time-out is long enough that a finished poll points to the offered item, and the
  // value is then checked as well.
  ASSERT_TRUE(finishes(waiting));
  boost::shared_ptr<std::string> item = waiting.get();
  ASSERT_TRUE(item);
  EXPECT_EQ("late", *item);
  context().commitTransaction();
  // The item was offered outside the transaction but polled inside it, so the commit takes it from
  // the queue.
  EXPECT_EQ(0, committedQueue("txQueue").size());
}

// Repeats the tests for each shape from allShapes().
INSTANTIATE_TEST_SUITE_P(Shapes, TransactionalMultiMapAndQueueTest, ::testing::ValuesIn(allShapes()),
                         shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
