// What every transactional proxy shares, end to end: the accessors' state check, requests of an ended
// transaction, time-outs, the calling thread's id, destroy, and the transaction's time-out in milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "korvane/client/proxy/TransactionalSetImpl.h"
#include "member/server/FaultRule.h"
#include "member/txn/TxnFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using StringMap = TransactionalMap<std::string, std::string>;

// Checks behaviour that does not depend on the kind of object, using whichever map, queue, set,
// list or multimap is handy. An accessor on the context looks at the transaction's state before it
// hands out a front end, but a proxy already held, or built directly, sends its request and leaves
// the refusal to the member. The tests therefore look at both the exception and the journal, which
// shows whether a request went out and with which id. Fault rules script error replies or silence
// from the member, and a second thread is used where a call's thread or a possible hang matters.
class TransactionalObjectTest : public TxnFixture {};

TEST_P(TransactionalObjectTest, AccessorsRefuseUnlessTheTransactionIsActive) {
  // Runs an accessor and returns the refusal's message, or a marker if nothing was thrown. Another
  // exception type escapes and fails the test.
  auto refusal = [](const std::function<void()>& take) {
    try {
      take();
    } catch (const exception::IllegalStateException& e) {
      // The source names getMap for the other accessors too: the queue and set calls below go
      // through this same expectation.
      EXPECT_EQ("TransactionContext::getMap(const std::string& name)", e.getSource());
      EXPECT_EQ(-1, e.getErrorCode());
      return e.getMessage();
    }
    // Wrapped in std::string because the return type is deduced, so both return statements must
    // yield the same type.
    return std::string("no exception");
  };
  const std::string expected = "No transaction is found while accessing transactional object -> [txMap]!";
  EXPECT_EQ(expected, refusal([this] { txMap<std::string, std::string>("txMap"); }));
  EXPECT_EQ("No transaction is found while accessing transactional object -> [q]!",
            refusal([this] { txQueue<int>("q"); }));
  begin();
  // While the transaction is active the accessor goes through. The commit that follows makes the
  // same kind of call fail again, with the same message as before begin().
  txMultiMap<std::string, int>("mm");
  context().commitTransaction();
  EXPECT_EQ(expected, refusal([this] { txMap<std::string, std::string>("txMap"); }));
  EXPECT_EQ("No transaction is found while accessing transactional object -> [s]!",
            refusal([this] { txSet<int>("s"); }));
  // Stays at zero although one accessor succeeded, so taking a front end sends no operation and
  // the refusals are decided in the client.
  EXPECT_EQ(0u, transactionalRequests().size());
}

TEST_P(TransactionalObjectTest, AProxyKeptPastTheCommitStillSendsAndTheRefusalSurfaces) {
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  map.put("1", "a");
  // Saved before the commit, to compare with the id in the late request.
  const std::string id = context().getTxnId();
  context().commitTransaction();
  // The front end does no state check of its own. The journal entry below proves that the get left
  // the client, with the id of the ended transaction.
  EXPECT_THROW(map.get("1"), exception::TransactionNotActiveException);
  std::vector<JournalEntry> gets = requests(wire::TransactionalMapGetRequest::kType);
  ASSERT_EQ(1u, gets.size());
  EXPECT_EQ(id, decoded<wire::TransactionalMapGetRequest>(gets[0]).transactionId);
}

TEST_P(TransactionalObjectTest, AProxyMadeBeforeBeginSendsTheEmptyId) {
  // Built directly over the transaction, which goes around the accessor and its state check. The
  // fixture's begin() has not been called, so there is no transaction for the member to find.
  proxy::TransactionalSetImpl set("s", &TransactionContextTestPeer::proxy(context()));
  std::string item = "x";
  EXPECT_THROW(set.add(ctx()->getSerializationService().toData<std::string>(&item)),
               exception::TransactionNotActiveException);
  std::vector<JournalEntry> adds = requests(wire::TransactionalSetAddRequest::kType);
  ASSERT_EQ(1u, adds.size());
  EXPECT_EQ("", decoded<wire::TransactionalSetAddRequest>(adds[0]).transactionId);
}

TEST_P(TransactionalObjectTest, ATimedOutTransactionRefusesWithItsOwnException) {
  TransactionOptions options;
  options.setTimeout(1);
  // A context of its own, so that the short time-out does not touch the fixture's transaction.
  TransactionContext shortLived(*ctx(), options);
  shortLived.beginTransaction();
  TransactionalQueue<int> queue = shortLived.getQueue<int>("q");
  // The option is given in seconds and reported in milliseconds: 1 becomes 1000.
  EXPECT_EQ(1000, queue.getTimeoutInMilliseconds());
  EXPECT_TRUE(queue.offer(1));
  // Past the member's deadline for the transaction.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // 1500 ms have passed against a limit of 1000, so the same call that worked before the pause is
  // refused.
  EXPECT_THROW(queue.offer(2), exception::TransactionTimedOutException);
  // Rolling back is still accepted after the time-out; an exception here would fail the test.
  shortLived.rollbackTransaction();
}

TEST_P(TransactionalObjectTest, ErrorRepliesKeepTheirClass) {
  // Scripts an error reply with code 60 for the multimap size request. The client has to turn the
  // code into TransactionException.
  cluster().faults().add(testmember::FaultRule::onType(wire::TransactionalMultiMapSizeRequest::kType)
                             .errorReply(60, "scripted"));
  begin();
  TransactionalMultiMap<std::string, std::string> mm = txMultiMap<std::string, std::string>("mm");
  EXPECT_THROW(mm.size(), exception::TransactionException);
  // The scripted reply is used up by the first call, so this one gets the real answer, and the
  // failed call has not ended the transaction.
  EXPECT_EQ(0, mm.size());
  context().rollbackTransaction();
}

TEST_P(TransactionalObjectTest, CallsFromAnotherThreadCarryThatThreadsId) {
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  auto other = onOtherThread([&map] {
    map.put("1", "a");
    // Evaluated inside the lambda, so it is the id of the thread that made the put.
    return myThreadId();
  });
  ASSERT_TRUE(finishes(other));
  const int64_t otherId = other.get();
  EXPECT_NE(myThreadId(), otherId);
  // The request carries the id of the thread that calls, not of the one that began the
  // transaction.
  EXPECT_EQ(1u, expectSentInTransaction<wire::TransactionalMapPutRequest>("txMap", otherId));
  context().commitTransaction();
}

TEST_P(TransactionalObjectTest, DestroyReturnsWithoutWaitingForTheMember) {
  // The member stays silent on destroy, so a client that waited for the answer would hang.
  cluster().faults().add(testmember::FaultRule::onType(wire::ClientDestroyProxyRequest::kType).noReply());
  begin();
  StringMap map = txMap<std::string, std::string>("txMap");
  // Run on another thread so that a hang shows up as a failed finishes() instead of blocking the
  // whole test.
  auto destroy = onOtherThread([&map] {
    map.destroy();
    return true;
  });
  ASSERT_TRUE(finishes(destroy));
  // destroy() does not wait, so it can return before the member has logged the request. The
  // journal is therefore polled.
  ASSERT_TRUE(eventually([this] { return !requests(wire::ClientDestroyProxyRequest::kType).empty(); }));
  JournalEntry e = requests(wire::ClientDestroyProxyRequest::kType).at(0);
  wire::ClientDestroyProxyRequest r = decoded<wire::ClientDestroyProxyRequest>(e);
  EXPECT_EQ("txMap", r.name);
  EXPECT_EQ("kv:impl:mapService", r.serviceName);
  // The destroy travels on the connection that carried the transaction's create request.
  EXPECT_EQ(requests(wire::TransactionCreateRequest::kType).at(0).connectionId, e.connectionId);
  context().rollbackTransaction();
}

TEST_P(TransactionalObjectTest, DroppingAProxySendsNothing) {
  begin();
  // Pings can arrive at any moment and would upset the before and after counts.
  auto notPing = [](const JournalEntry& e) { return e.type != wire::ClientPingRequest::kType; };
  const size_t before = cluster().journal().select(notPing).size();
  {
    StringMap map = txMap<std::string, std::string>("txMap");
    TransactionalList<int> list = txList<int>("l");
    // The copy goes out of scope together with the original, so neither destructor may send a
    // destroy for the shared name.
    StringMap copy = map;
    EXPECT_EQ("txMap", copy.getName());
  }
  EXPECT_EQ(before, cluster().journal().select(notPing).size());
  // The default time-out is 120 seconds. The extra parentheses keep the macro from splitting its
  // argument at the comma between the template arguments.
  EXPECT_EQ(120000, (txMap<std::string, std::string>("txMap").getTimeoutInMilliseconds()));
  context().commitTransaction();
}

// One run of these tests per shape.
INSTANTIATE_TEST_SUITE_P(Shapes, TransactionalObjectTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
