// The transactional map end to end: typed and raw-pointer front ends inside a transaction, what the
// requests carry, and what the map holds after commit and rollback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/IMap.h"
#include "korvane/client/adaptor/RawPointerTransactionalMap.h"
#include "korvane/client/query/SqlPredicate.h"
#include "member/txn/TxnFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using StringMap = TransactionalMap<std::string, std::string>;

// Runs map operations inside a transaction and checks them from three sides: what the calls
// return, what an ordinary map handle outside the transaction sees, and which requests the
// cluster's journal recorded. A test usually seeds committed data, calls begin(), takes the
// transactional map, works on it, and then commits or rolls back through the context. The
// raw-pointer front end wraps the typed map, so both act on the same transaction. The outside
// handle uses the same client context, and reading through it before and after the commit shows
// when changes are published.
class TransactionalMapTest : public TxnFixture {
 protected:
  // Builds a new ordinary handle on each call. Its operations are not part of the open
  // transaction, so it sees committed state only.
  IMap<std::string, std::string> committed(const std::string& name) {
    return IMap<std::string, std::string>(name, ctx());
  }
  // Maps a null pointer to a marker, so that a missing value can be compared in one expectation
  // and a failure prints text instead of dereferencing null.
  static std::string text(const boost::shared_ptr<std::string>& s) { return s ? *s : "<none>"; }
};

TEST_P(TransactionalMapTest, OperationsSeeTheTransactionsWritesAndCommitPublishesThem) {
  // Seeded before begin(), so the transaction starts with one committed entry that it can
  // overwrite and later delete.
  committed("txMap").put("1", "old");
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  EXPECT_EQ("kv:impl:mapService", map.getServiceName());
  // put answers the value it replaced: the committed "old" here, and nothing for the new key "2".
  EXPECT_EQ("old", text(map.put("1", "Tokyo")));
  EXPECT_EQ("<none>", text(map.put("2", "Paris")));
  EXPECT_EQ("Tokyo", text(map.get("1")));
  EXPECT_TRUE(map.containsKey("2"));
  // Key "1" was overwritten and key "2" added, so the transaction counts two entries while the
  // committed map still has one.
  EXPECT_EQ(2, map.size());
  map.set("3", "New York");
  // The key was set just above, so putIfAbsent returns the value present and leaves it alone. The
  // later remove still finds "New York".
  EXPECT_EQ("New York", text(map.putIfAbsent("3", "Oslo")));
  EXPECT_EQ("Paris", text(map.replace("2", "Lyon")));
  // Replacing an absent key does nothing; "9" does not turn up in the key set below.
  EXPECT_EQ("<none>", text(map.replace("9", "Lyon")));
  // The expected value must match the transaction's own latest write. "Lyon" was put there two
  // calls earlier, so the swap to "Nice" succeeds, while the conditional remove of "3" fails on
  // "Oslo".
  EXPECT_TRUE(map.replace("2", "Lyon", "Nice"));
  EXPECT_FALSE(map.remove("3", "Oslo"));
  EXPECT_EQ("New York", text(map.remove("3")));
  map.deleteEntry("1");
  EXPECT_FALSE(map.containsKey("1"));
  // Key "3" was removed and key "1" deleted, which leaves "2" alone.
  EXPECT_EQ(std::vector<std::string>{"2"}, map.keySet());
  EXPECT_EQ(std::vector<std::string>{"Nice"}, map.values());
  // Nothing reached the map before the commit.
  EXPECT_EQ("old", text(committed("txMap").get("1")));
  EXPECT_EQ(1, committed("txMap").size());

  context().commitTransaction();
  IMap<std::string, std::string> after = committed("txMap");
  // The size of 1 also proves that the delete was published: the seeded key "1" is gone and only
  // "2" remains.
  EXPECT_EQ(1, after.size());
  EXPECT_EQ("Nice", text(after.get("2")));

  // The helper returns how many requests of the type it found for this map and thread. The seeding
  // put went through the ordinary map, so it does not count and the total is 2, not 3.
  EXPECT_EQ(2u, expectSentInTransaction<wire::TransactionalMapPutRequest>("txMap", myThreadId()));
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalMapSetRequest>("txMap", myThreadId()));
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalMapReplaceIfSameRequest>("txMap", myThreadId()));
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalMapRemoveIfSameRequest>("txMap", myThreadId()));
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalMapDeleteRequest>("txMap", myThreadId()));
  EXPECT_EQ(2u, expectSentInTransaction<wire::TransactionalMapContainsKeyRequest>("txMap", myThreadId()));
  // A put gives the entry no lifetime of its own: the transaction's time-out is not one.
  for (const JournalEntry& e : requests(wire::TransactionalMapPutRequest::kType)) {
    EXPECT_EQ(-1, decoded<wire::TransactionalMapPutRequest>(e).ttl);
  }
}

TEST_P(TransactionalMapTest, RollbackLeavesTheMapAsItWas) {
  committed("txMap").put("1", "Tokyo");
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  // One write overwrites a committed entry and the other adds a new key, so the rollback has to
  // undo both kinds of change.
  map.put("1", "Paris");
  map.put("2", "Oslo");
  context().rollbackTransaction();
  IMap<std::string, std::string> after = committed("txMap");
  EXPECT_EQ(1, after.size());
  EXPECT_EQ("Tokyo", text(after.get("1")));
}

TEST_P(TransactionalMapTest, PredicatesSelectFromTheTransactionsView) {
  committed("txMap").put("1", "Tokyo");
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  map.put("2", "Paris");
  map.put("3", "Paris");
  // In the predicate, "this" stands for the entry's value. Both matches were written in this
  // transaction, and equal values are listed once per entry, not merged.
  EXPECT_EQ((std::vector<std::string>{"Paris", "Paris"}), map.values(query::SqlPredicate("this = 'Paris'")));
  // The match here is the committed entry, so a query covers committed and uncommitted data
  // together.
  std::vector<std::string> keys = map.keySet(query::SqlPredicate("this = 'Tokyo'"));
  EXPECT_EQ(std::vector<std::string>{"1"}, keys);
  // A null predicate still uses the query request, with the null blob, and matches everything here.
  EXPECT_EQ(3u, map.keySetData(nullptr).size());
  std::vector<JournalEntry> queries = requests(wire::TransactionalMapKeySetWithPredicateRequest::kType);
  // One request comes from keySet with the SQL predicate and one from the null predicate. The
  // values query has a request type of its own and is not among them.
  ASSERT_EQ(2u, queries.size());
  EXPECT_TRUE(testmember::blobType(
                  decoded<wire::TransactionalMapKeySetWithPredicateRequest>(queries[1]).predicate) == 0);
  EXPECT_EQ(0u, requests(wire::TransactionalMapKeySetRequest::kType).size());
  context().commitTransaction();
}

TEST_P(TransactionalMapTest, RawPointerFrontEndReturnsOwnedValues) {
  committed("txMap").put("2", "Lyon");
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  adaptor::RawPointerTransactionalMap<std::string, std::string> raw(map);
  // An empty pointer stands for "no previous value". Key "1" is new, while key "2" was committed
  // with "Lyon", so the next put returns that.
  EXPECT_FALSE(raw.put("1", "Tokyo"));
  std::unique_ptr<std::string> previous = raw.put("2", "Paris");
  ASSERT_TRUE(previous);
  EXPECT_EQ("Lyon", *previous);
  ASSERT_TRUE(raw.get("1"));
  EXPECT_EQ("Tokyo", *raw.get("1"));
  EXPECT_FALSE(raw.get("3"));
  EXPECT_EQ(2, raw.size());
  // The array belongs to the caller through the unique_ptr. Its elements are reached by index with
  // get(), which yields a pointer to the value.
  std::unique_ptr<DataArray<std::string> > values = raw.values(query::SqlPredicate("this = 'Paris'"));
  ASSERT_EQ(1u, values->size());
  EXPECT_EQ("Paris", *values->get(0));
  std::unique_ptr<DataArray<std::string> > keys = raw.keySet();
  EXPECT_EQ(2u, keys->size());
  EXPECT_EQ("Paris", *raw.remove("2"));
  // The first remove took the entry out of the transaction's view, so the second finds nothing and
  // returns an empty pointer.
  EXPECT_FALSE(raw.remove("2"));
  context().commitTransaction();
  EXPECT_EQ(1, committed("txMap").size());
  EXPECT_EQ("Tokyo", text(committed("txMap").get("1")));
}

TEST_P(TransactionalMapTest, SampleLoadsTheMapInOneTransactionOnOneConnection) {
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  adaptor::RawPointerTransactionalMap<std::string, std::string> raw(map);
  raw.put("1", "Tokyo");
  raw.put("2", "Paris");
  raw.put("3", "New York");
  context().commitTransaction();
  IMap<std::string, std::string> after = committed("txMap");
  EXPECT_EQ("Tokyo", text(after.get("1")));
  EXPECT_EQ("Paris", text(after.get("2")));
  EXPECT_EQ("New York", text(after.get("3")));
  // Selects by the high byte of the request type, which leaves out traffic such as the reads just
  // made. What remains is the create, three puts and the commit, five in total.
  std::vector<JournalEntry> all = cluster().journal().select(
      [](const JournalEntry& e) { return (e.type >> 8) == 0x17 || (e.type >> 8) == 0x10; });
  ASSERT_EQ(5u, all.size());
  EXPECT_EQ(wire::TransactionCreateRequest::kType, all.front().type);
  EXPECT_EQ(wire::TransactionCommitRequest::kType, all.back().type);
  // The requests of one transaction must share a connection, so each is compared with the one that
  // carried the create.
  for (const JournalEntry& e : all) EXPECT_EQ(all.front().connectionId, e.connectionId);
}

// Runs the tests above once for each shape that allShapes() returns, with shapeName supplying the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Shapes, TransactionalMapTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
