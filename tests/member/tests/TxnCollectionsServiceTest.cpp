// Transactional maps, multimaps, queues, sets and lists: writes held per transaction, seen by its own reads,
// applied at commit, dropped at rollback; refusals for unknown and ended transactions. Driven by frames.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "member/service/ListService.h"
#include "member/service/MapStore.h"
#include "member/service/MultiMapStore.h"
#include "member/service/QueueService.h"
#include "member/service/SetStore.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Exercises the transactional collections by sending request frames inside a transaction and
// comparing the answers with the stores behind them. Tests typically seed a store directly, create
// a transaction, change and read data through it, and check that the store is untouched until
// commit or rollback. Transactions are created and ended under this thread id, because a member
// refuses to end one for another thread. The last tests cover ended, unknown and timed-out
// transactions.
constexpr int64_t kCreator = 5;

// Requests are built with in(), sent with call() and unpacked with data() or list(), whereas
// direct access to the stores through cluster_ bypasses any transaction.
class TxnCollectionsServiceTest : public ServiceFixture {
 protected:
  std::string create(int64_t timeoutMs = 120000) {
    codec::TransactionCreateRequest r;
    r.timeout = timeoutMs;
    r.durability = 1;
    r.transactionType = 1;
    r.threadId = kCreator;
    return decode<codec::StringResponse>(call(r)).response;
  }
  template <typename Request>
  Frame end(const std::string& id) {
    Request r;
    r.transactionId = id;
    r.threadId = kCreator;
    return call(r);
  }
  // A refusal would come back as an error frame with another type, so this check also proves that
  // the transaction was still open.
  void commit(const std::string& id) {
    EXPECT_EQ(end<codec::TransactionCommitRequest>(id).type, codec::VoidResponse::kType);
  }
  void rollback(const std::string& id) {
    EXPECT_EQ(end<codec::TransactionRollbackRequest>(id).type, codec::VoidResponse::kType);
  }
  // A request of transaction `id` on object `name`, from thread `thread`.
  template <typename Request>
  static Request in(const std::string& id, const std::string& name, int64_t thread = kCreator) {
    Request r;
    r.name = name;
    r.transactionId = id;
    r.threadId = thread;
    return r;
  }
  // Empty when the member answered null, which is how a missing key or an empty queue shows.
  std::optional<Bytes> data(const Frame& f) { return decode<codec::NullableDataResponse>(f).response; }
  std::vector<Bytes> list(const Frame& f) { return decode<codec::DataListResponse>(f).response; }

  // The identified form of a SQL predicate (factory -32, class 0, the text).
  static Bytes sqlPredicate(const std::string& sql) {
    // After the leading 1 come two big-endian 32-bit numbers: 0xffffffe0 is -32, the factory, and
    // four zero bytes are the class.
    Bytes body{1, 0xff, 0xff, 0xff, 0xe0, 0, 0, 0, 0};
    Bytes text = stringBlob(sql);
    // The first 8 bytes of the string blob are left out, so that the text follows the class id
    // directly; blob() then wraps the whole as one value.
    body.insert(body.end(), text.begin() + 8, text.end());
    return blob(-2, body);
  }

  const Bytes k1 = stringBlob("k1");
  const Bytes k2 = stringBlob("k2");
  const Bytes a = stringBlob("a");
  const Bytes b = stringBlob("b");
  const Bytes c = stringBlob("c");
};

TEST_F(TxnCollectionsServiceTest, MapWritesAreSeenByTheirTransactionAndAppliedAtCommit) {
  // Written straight to the store, so the transaction starts from a committed entry it did not
  // make.
  cluster_->maps().put("m", k1, a, 0, LockOwner{"other", 1});
  std::string id = create();

  auto put = in<codec::TransactionalMapPutRequest>(id, "m");
  put.key = k2;
  put.value = b;
  // A put answers the previous value in the transaction's view: none for k2, and the stored a for
  // k1.
  EXPECT_FALSE(data(call(put)));
  put.key = k1;
  put.value = c;
  EXPECT_EQ(data(call(put)), a);

  auto get = in<codec::TransactionalMapGetRequest>(id, "m");
  get.key = k1;
  EXPECT_EQ(data(call(get)), c);
  // The stored k1, now overwritten, and the pending k2 make 2.
  EXPECT_EQ(integer(in<codec::TransactionalMapSizeRequest>(id, "m")), 2);
  // Nothing has reached the map yet.
  EXPECT_EQ(cluster_->maps().get("m", k1), a);
  EXPECT_FALSE(cluster_->maps().get("m", k2));

  auto ifSame = in<codec::TransactionalMapReplaceIfSameRequest>(id, "m");
  ifSame.key = k1;
  ifSame.oldValue = a;
  ifSame.newValue = b;
  // The comparison is made with the pending c, not with the a still in the store, so nothing is
  // replaced.
  EXPECT_FALSE(boolean(ifSame));
  auto removeIfSame = in<codec::TransactionalMapRemoveIfSameRequest>(id, "m");
  removeIfSame.key = k2;
  removeIfSame.value = b;
  // The pending b matches, so k2 leaves the view again before it ever reached the store.
  EXPECT_TRUE(boolean(removeIfSame));
  auto ifAbsent = in<codec::TransactionalMapPutIfAbsentRequest>(id, "m");
  ifAbsent.key = k1;
  ifAbsent.value = a;
  // The key is taken in the transaction's view, so the pending c is returned and kept.
  EXPECT_EQ(data(call(ifAbsent)), c);
  auto contains = in<codec::TransactionalMapContainsKeyRequest>(id, "m");
  contains.key = k2;
  EXPECT_FALSE(boolean(contains));
  EXPECT_EQ(list(call(in<codec::TransactionalMapKeySetRequest>(id, "m"))), std::vector<Bytes>{k1});
  EXPECT_EQ(list(call(in<codec::TransactionalMapValuesRequest>(id, "m"))), std::vector<Bytes>{c});

  commit(id);
  // What arrives is the net result: k1 holds c, and k2, put and removed again, never appears.
  EXPECT_EQ(cluster_->maps().get("m", k1), c);
  EXPECT_FALSE(cluster_->maps().get("m", k2));
  EXPECT_EQ(cluster_->maps().size("m"), 1u);
}

TEST_F(TxnCollectionsServiceTest, MapRollbackDropsTheWritesAndPredicatesSeeTheTransactionsView) {
  cluster_->maps().put("m", k1, a, 0, LockOwner{"other", 1});
  std::string id = create();
  auto set = in<codec::TransactionalMapSetRequest>(id, "m");
  set.key = k2;
  set.value = b;
  // Set and delete answer without the previous value, unlike put.
  EXPECT_EQ(call(set).type, codec::VoidResponse::kType);
  auto del = in<codec::TransactionalMapDeleteRequest>(id, "m");
  del.key = k1;
  EXPECT_EQ(call(del).type, codec::VoidResponse::kType);

  auto values = in<codec::TransactionalMapValuesWithPredicateRequest>(id, "m");
  // The view now holds just k2 with b. A search for a finds nothing, although the store still has
  // it under k1.
  values.predicate = sqlPredicate("this = 'b'");
  EXPECT_EQ(list(call(values)), std::vector<Bytes>{b});
  values.predicate = sqlPredicate("this = 'a'");
  EXPECT_TRUE(list(call(values)).empty());
  // A null predicate matches every entry.
  auto keys = in<codec::TransactionalMapKeySetWithPredicateRequest>(id, "m");
  EXPECT_EQ(list(call(keys)), std::vector<Bytes>{k2});
  // A broken predicate: bytes 5 to 8 give the type -2, but one byte of body follows where
  // sqlPredicate writes nine before its text. It is refused with 42, and the transaction stays
  // open for the rollback.
  keys.predicate = Bytes{1, 2, 3, 4, 0xff, 0xff, 0xff, 0xfe, 9};
  EXPECT_EQ(errorCode(keys), 42);

  rollback(id);
  EXPECT_EQ(cluster_->maps().get("m", k1), a);
  EXPECT_FALSE(cluster_->maps().get("m", k2));
}

TEST_F(TxnCollectionsServiceTest, AMapPutKeepsItsTimeToLive) {
  std::string id = create();
  auto put = in<codec::TransactionalMapPutRequest>(id, "m");
  put.key = k1;
  put.value = a;
  put.ttl = 100;
  call(put);
  commit(id);
  EXPECT_EQ(cluster_->maps().get("m", k1), a);
  // Polls for the expiry instead of sleeping a fixed time, so a slow machine does not fail the
  // test. The check after the loop decides, since the loop also ends at the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (cluster_->maps().get("m", k1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(cluster_->maps().get("m", k1));
}

TEST_F(TxnCollectionsServiceTest, MultiMapChangesAreHeldUntilCommit) {
  std::string id = create();
  auto put = in<codec::TransactionalMultiMapPutRequest>(id, "mm");
  put.key = k1;
  put.value = a;
  EXPECT_TRUE(boolean(put));
  // The same pair a second time changes nothing and answers false, even though the first is still
  // pending.
  EXPECT_FALSE(boolean(put));
  put.value = b;
  EXPECT_TRUE(boolean(put));
  // The value is still b, so the view now holds three pairs: k1 with a, k1 with b, and k2 with b.
  put.key = k2;
  EXPECT_TRUE(boolean(put));

  auto get = in<codec::TransactionalMultiMapGetRequest>(id, "mm");
  get.key = k1;
  EXPECT_EQ(list(call(get)), (std::vector<Bytes>{a, b}));
  auto count = in<codec::TransactionalMultiMapValueCountRequest>(id, "mm");
  count.key = k1;
  EXPECT_EQ(integer(count), 2);
  EXPECT_EQ(integer(in<codec::TransactionalMultiMapSizeRequest>(id, "mm")), 3);
  EXPECT_EQ(cluster_->multiMaps().size("mm"), 0);

  auto removeEntry = in<codec::TransactionalMultiMapRemoveEntryRequest>(id, "mm");
  removeEntry.key = k1;
  removeEntry.value = a;
  EXPECT_TRUE(boolean(removeEntry));
  EXPECT_FALSE(boolean(removeEntry));
  auto remove = in<codec::TransactionalMultiMapRemoveRequest>(id, "mm");
  remove.key = k2;
  // Removing a key answers the values it held; the repeat finds none and answers an empty list.
  EXPECT_EQ(list(call(remove)), std::vector<Bytes>{b});
  EXPECT_TRUE(list(call(remove)).empty());
  // Of the 3 pairs, one went by entry and one by key.
  EXPECT_EQ(integer(in<codec::TransactionalMultiMapSizeRequest>(id, "mm")), 1);

  commit(id);
  EXPECT_EQ(cluster_->multiMaps().get("mm", k1), std::vector<Bytes>{b});
  EXPECT_TRUE(cluster_->multiMaps().get("mm", k2).empty());
}

TEST_F(TxnCollectionsServiceTest, QueueOffersAndPollsAreHeldUntilCommit) {
  std::string uuid = cluster_->uuid(0);
  cluster_->queues().offer("q", a, uuid);
  std::string id = create();
  auto offer = in<codec::TransactionalQueueOfferRequest>(id, "q");
  offer.item = b;
  EXPECT_TRUE(boolean(offer));
  // The stored a and the pending b count together, while the store itself still lists just a.
  EXPECT_EQ(integer(in<codec::TransactionalQueueSizeRequest>(id, "q")), 2);
  EXPECT_EQ(cluster_->queues().items("q"), std::vector<Bytes>{a});

  auto peek = in<codec::TransactionalQueuePeekRequest>(id, "q");
  // Peek leaves the item in place, so the poll below gets a again.
  EXPECT_EQ(data(call(peek)), a);
  auto poll = in<codec::TransactionalQueuePollRequest>(id, "q");
  EXPECT_EQ(data(call(poll)), a);
  // The transaction's own offer comes next; polling it back means it is never added.
  EXPECT_EQ(data(call(poll)), b);
  EXPECT_FALSE(data(call(poll)));
  EXPECT_EQ(integer(in<codec::TransactionalQueueSizeRequest>(id, "q")), 0);
  // Offered after the view was emptied. The commit then takes a out, skips b and adds c, leaving c
  // alone in the queue.
  offer.item = c;
  EXPECT_TRUE(boolean(offer));
  commit(id);
  EXPECT_EQ(cluster_->queues().items("q"), std::vector<Bytes>{c});

  std::string second = create();
  auto take = in<codec::TransactionalQueueTakeRequest>(second, "q");
  // The take only reserves c; the rollback puts it back in the queue.
  EXPECT_EQ(data(call(take)), c);
  rollback(second);
  EXPECT_EQ(cluster_->queues().items("q"), std::vector<Bytes>{c});
}

TEST_F(TxnCollectionsServiceTest, QueuePollWaitsForAnItemAndOfferForRoom) {
  std::string id = create();
  auto poll = in<codec::TransactionalQueuePollRequest>(id, "q");
  poll.timeout = 20000;
  // Sent without call(), which would read the reply at once, whereas here the item must be offered
  // while the poll is parked.
  client_->sendRequest(poll);
  EXPECT_FALSE(client_->read(kShortWait));
  // An offer made outside the transaction wakes the parked poll.
  cluster_->queues().offer("q", a, cluster_->uuid(0));
  std::optional<Frame> reply = client_->read(std::chrono::seconds(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(data(*reply), a);

  poll.timeout = 50;
  // The transaction has already taken a, so nothing is left and the poll answers null when its
  // time is up.
  EXPECT_FALSE(data(call(poll)));

  cluster_->queues().setCapacity("q", 1);
  auto offer = in<codec::TransactionalQueueOfferRequest>(id, "q");
  offer.item = b;
  // The reserved item still holds the only place until the commit.
  offer.timeout = 50;
  // With a capacity of 1 the first offer is accepted; the second finds no room within its timeout
  // and answers false. After the commit b is the one item in the queue.
  EXPECT_TRUE(boolean(offer));
  EXPECT_FALSE(boolean(offer));
  commit(id);
  EXPECT_EQ(cluster_->queues().items("q"), std::vector<Bytes>{b});
}

TEST_F(TxnCollectionsServiceTest, SetAndListChangesAreHeldUntilCommit) {
  std::string uuid = cluster_->uuid(0);
  cluster_->sets().add("s", a);
  cluster_->lists().add("l", a, uuid);
  std::string id = create();

  auto setAdd = in<codec::TransactionalSetAddRequest>(id, "s");
  setAdd.item = a;
  // The stored a already counts as present in the transaction's view, and so does the pending b on
  // its second add.
  EXPECT_FALSE(boolean(setAdd));
  setAdd.item = b;
  EXPECT_TRUE(boolean(setAdd));
  EXPECT_FALSE(boolean(setAdd));
  auto setRemove = in<codec::TransactionalSetRemoveRequest>(id, "s");
  setRemove.item = a;
  EXPECT_TRUE(boolean(setRemove));
  EXPECT_FALSE(boolean(setRemove));
  // The view went from a to a and b, and then to b alone.
  EXPECT_EQ(integer(in<codec::TransactionalSetSizeRequest>(id, "s")), 1);

  auto listAdd = in<codec::TransactionalListAddRequest>(id, "l");
  listAdd.item = a;
  // Unlike the set, the list accepts an item it already holds.
  EXPECT_TRUE(boolean(listAdd));
  listAdd.item = b;
  EXPECT_TRUE(boolean(listAdd));
  auto listRemove = in<codec::TransactionalListRemoveRequest>(id, "l");
  listRemove.item = a;
  // Takes out a single occurrence: a, a, b becomes a, b, hence the size of 2 below.
  EXPECT_TRUE(boolean(listRemove));
  listRemove.item = c;
  EXPECT_FALSE(boolean(listRemove));
  EXPECT_EQ(integer(in<codec::TransactionalListSizeRequest>(id, "l")), 2);

  EXPECT_EQ(cluster_->sets().getAll("s"), std::vector<Bytes>{a});
  EXPECT_EQ(cluster_->lists().items("l"), std::vector<Bytes>{a});
  commit(id);
  EXPECT_EQ(cluster_->sets().getAll("s"), std::vector<Bytes>{b});
  EXPECT_EQ(cluster_->lists().items("l"), (std::vector<Bytes>{a, b}));

  std::string second = create();
  // Reuses the request built earlier under a new transaction; its item is still b.
  listAdd.transactionId = second;
  EXPECT_TRUE(boolean(listAdd));
  setAdd.transactionId = second;
  setAdd.item = c;
  EXPECT_TRUE(boolean(setAdd));
  rollback(second);
  EXPECT_EQ(cluster_->sets().getAll("s"), std::vector<Bytes>{b});
  EXPECT_EQ(cluster_->lists().items("l"), (std::vector<Bytes>{a, b}));
}

TEST_F(TxnCollectionsServiceTest, AnyThreadMayWorkInATransaction) {
  std::string id = create();
  // Sent from a thread other than the creator's and still accepted. Ending is stricter, so the
  // commit goes out under kCreator.
  auto add = in<codec::TransactionalSetAddRequest>(id, "s", kCreator + 1);
  add.item = a;
  EXPECT_TRUE(boolean(add));
  commit(id);
  EXPECT_EQ(cluster_->sets().getAll("s"), std::vector<Bytes>{a});
}

TEST_F(TxnCollectionsServiceTest, RequestsOfUnknownOrEndedTransactionsAreRefused) {
  std::string committed = create();
  commit(committed);
  std::string rolledBack = create();
  rollback(rolledBack);
  // Its timeout of 1 ms is long over after the sleep, yet nobody has ended it, which is why it
  // gets 62 and not 61.
  std::string timedOut = create(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  struct Case {
    std::string id;
    int32_t code;
  };
  const Case cases[] = {{"no-such-transaction", 61}, {committed, 61}, {rolledBack, 61}, {timedOut, 62}};
  for (const Case& t : cases) {
    // Names the transaction id in a failure, which would otherwise not show which case broke.
    SCOPED_TRACE(t.id);
    auto get = in<codec::TransactionalMapGetRequest>(t.id, "m");
    get.key = k1;
    EXPECT_EQ(errorCode(get), t.code);
    EXPECT_EQ(errorCode(in<codec::TransactionalMultiMapSizeRequest>(t.id, "mm")), t.code);
    auto offer = in<codec::TransactionalQueueOfferRequest>(t.id, "q");
    offer.item = a;
    // The offer may wait, but the refusal must be its answer all the same.
    offer.timeout = 5000;
    EXPECT_EQ(errorCode(offer), t.code);
    EXPECT_EQ(errorCode(in<codec::TransactionalQueuePollRequest>(t.id, "q")), t.code);
    auto add = in<codec::TransactionalSetAddRequest>(t.id, "s");
    add.item = a;
    EXPECT_EQ(errorCode(add), t.code);
    EXPECT_EQ(errorCode(in<codec::TransactionalListSizeRequest>(t.id, "l")), t.code);
  }
  // The refused offers and adds must have left nothing behind in the stores.
  EXPECT_TRUE(cluster_->queues().items("q").empty());
  EXPECT_TRUE(cluster_->sets().getAll("s").empty());
}

TEST_F(TxnCollectionsServiceTest, AWaitingPollEndsWhenItsTransactionTimesOut) {
  // Long enough for the poll to be sent while the transaction is still open, and far shorter than
  // the 10 seconds allowed for the reply.
  std::string id = create(300);
  auto poll = in<codec::TransactionalQueuePollRequest>(id, "q");
  // Nothing is ever offered to this queue, so the transaction's own timeout has to end the wait.
  // That gives error 62 instead of the null of a poll whose own time ran out.
  poll.timeout = -1;
  client_->sendRequest(poll);
  std::optional<Frame> reply = client_->read(std::chrono::seconds(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(decodeError(*reply).errorCode, 62);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
