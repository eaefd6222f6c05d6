// The transactional set and list end to end: the untyped proxies built straight over a transaction and the
// typed front ends, and what the set and list hold after commit and rollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/client/IList.h"
#include "korvane/client/ISet.h"
#include "korvane/client/proxy/TransactionalListImpl.h"
#include "korvane/client/proxy/TransactionalSetImpl.h"
#include "member/txn/TxnFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using Strings = std::vector<std::string>;

// Exercises set and list operations in a transaction at two levels: the untyped proxies, which
// take serialized items and are built straight over the transaction, and the typed front ends,
// which serialize for the caller. Ordinary set and list handles on the same client context seed
// the data and show what a commit published or a rollback left alone. The proxies need begin() to
// have run before they are used. The contrast running through the tests is that a set refuses a
// repeated item while a list keeps it.
class TransactionalSetAndListTest : public TxnFixture {
 protected:
  // Serializes with the client's own service, so the bytes match what the ordinary handles store
  // for the same string.
  serialization::pimpl::Data blob(const std::string& s) {
    return ctx()->getSerializationService().toData<std::string>(&s);
  }
  // Reaches the transaction inside the fixture's context through the test peer. The pointer refers
  // to the context's own object, so a proxy built on it must not outlive the context.
  txn::TransactionProxy* transaction() { return &TransactionContextTestPeer::proxy(context()); }
};

TEST_P(TransactionalSetAndListTest, SetProxyAnswersTheMembersViewAndCommitPublishes) {
  ISet<std::string> plain("txSet", ctx());
  plain.add("a");
  begin();
  proxy::TransactionalSetImpl set("txSet", transaction());
  EXPECT_EQ("kv:impl:setService", set.getServiceName());
  // "a" is already committed, so the transaction's view includes it and the add is refused.
  EXPECT_FALSE(set.add(blob("a")));
  EXPECT_TRUE(set.add(blob("b")));
  EXPECT_TRUE(set.remove(blob("a")));
  EXPECT_FALSE(set.remove(blob("z")));
  // "a" was removed and "b" added, which leaves one item here while the ordinary set still holds
  // "a".
  EXPECT_EQ(1, set.size());
  EXPECT_EQ(Strings{"a"}, plain.toArray());
  context().commitTransaction();
  EXPECT_EQ(Strings{"b"}, plain.toArray());
  // Refused calls are counted too: the add of "a" and the remove of "z" both reached the member.
  EXPECT_EQ(2u, expectSentInTransaction<wire::TransactionalSetAddRequest>("txSet", myThreadId()));
  EXPECT_EQ(2u, expectSentInTransaction<wire::TransactionalSetRemoveRequest>("txSet", myThreadId()));
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalSetSizeRequest>("txSet", myThreadId()));
}

TEST_P(TransactionalSetAndListTest, ListProxyKeepsDuplicatesAndRollbackDropsTheChanges) {
  IList<std::string> plain("txList", ctx());
  plain.add("a");
  begin();
  proxy::TransactionalListImpl list("txList", transaction());
  EXPECT_EQ("kv:impl:listService", list.getServiceName());
  EXPECT_TRUE(list.add(blob("a")));
  EXPECT_TRUE(list.add(blob("b")));
  // One committed "a" plus the added "a" and "b" make three.
  EXPECT_EQ(3, list.size());
  EXPECT_TRUE(list.remove(blob("a")));
  // Removing "a" drops a single occurrence, so the count goes from 3 to 2 and not to 1.
  EXPECT_EQ(2, list.size());
  context().rollbackTransaction();
  // The rollback brings back exactly the seeded "a", with neither the additions nor the removal
  // applied.
  EXPECT_EQ(Strings{"a"}, plain.toArray());
  EXPECT_EQ(2u, expectSentInTransaction<wire::TransactionalListAddRequest>("txList", myThreadId()));
}

TEST_P(TransactionalSetAndListTest, TypedFrontEndsSerializeTheItems) {
  begin();
  TransactionalSet<std::string> set = txSet<std::string>("txSet");
  TransactionalList<std::string> list = txList<std::string>("txList");
  EXPECT_TRUE(set.add("x"));
  // The second add serializes to equal bytes, which is how the set recognises the duplicate; the
  // list below accepts both.
  EXPECT_FALSE(set.add("x"));
  EXPECT_TRUE(list.add("x"));
  EXPECT_TRUE(list.add("x"));
  EXPECT_TRUE(list.remove("x"));
  EXPECT_FALSE(set.remove("y"));
  context().commitTransaction();
  EXPECT_EQ(Strings{"x"}, ISet<std::string>("txSet", ctx()).toArray());
  // Two were added and one removed, so a single "x" is published.
  EXPECT_EQ(Strings{"x"}, IList<std::string>("txList", ctx()).toArray());
}

// Runs the three tests above for each shape from allShapes().
INSTANTIATE_TEST_SUITE_P(Shapes, TransactionalSetAndListTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
