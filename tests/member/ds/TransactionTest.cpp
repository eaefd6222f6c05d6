// Transactions end to end: begin, commit and rollback over one connection with the creating thread's id, and
// the state machine's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionOptions.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/txn/TransactionProxy.h"
#include "member/ds/DsFixture.h"
#include "member/server/FaultRule.h"
#include "member/service/TransactionStore.h"

namespace korvane {
namespace client {

// Follows transactions from the client's state machine to the member's store. Each context is
// begun, then committed or rolled back, and the tests compare three things: the state the proxy
// holds, the state the member recorded and the requests in the journal. The peers here open up the
// proxy and its start time, so a test can read the state and expire a transaction without
// sleeping. Many tests rest on a refusal being local: the state changes while the journal shows no
// request.
class TransactionContextTestPeer {
 public:
  // Returns a reference, so reading the state or ageing the proxy acts on the transaction under
  // test.
  static txn::TransactionProxy& proxy(TransactionContext& context) { return context.proxy_; }
};

namespace txn {
// Changes only the client's view of the start; the member's own clock for the transaction is
// untouched.
class TransactionProxyTestPeer {
 public:
  // Moves the transaction's start back, as if it had begun `seconds` earlier.
  static void age(TransactionProxy& proxy, int seconds) { proxy.startTime_ -= seconds; }
};
}  // namespace txn

namespace test {
namespace {

namespace wire = testmember::codec;
using testmember::FaultRule;

const uint16_t kCreate = wire::TransactionCreateRequest::kType;
const uint16_t kCommit = wire::TransactionCommitRequest::kType;
const uint16_t kRollback = wire::TransactionRollbackRequest::kType;

class TransactionTest : public DsFixture {
 protected:
  // Passes the proxy's state through int to reach the plain enum, so that it can be compared with
  // enumerators such as COMMITTED.
  txn::TxnState::State state(TransactionContext& context) {
    return static_cast<txn::TxnState::State>(
        static_cast<int>(TransactionContextTestPeer::proxy(context).getState()));
  }
  // The IllegalStateException message of `f`, empty when it threw none.
  template <typename F>
  static std::string illegalState(F f) {
    // Other exception types are not caught and fail the test. When this runs on a helper thread
    // they travel through the future and are rethrown by its get().
    try {
      f();
    } catch (const exception::IllegalStateException& e) {
      return e.getMessage();
    }
    return "";
  }
};

TEST_P(TransactionTest, TransactionTravelsOverOneConnectionWithTheCreatorsThread) {
  TransactionContext context(*ctx(), TransactionOptions());
  // There is no id before beginTransaction; the member's id appears with it and stays readable
  // after the end, as the lookup after the rollback needs.
  EXPECT_EQ("", context.getTxnId());
  context.beginTransaction();
  const std::string first = context.getTxnId();
  ASSERT_FALSE(first.empty());
  context.commitTransaction();
  EXPECT_EQ(txn::TxnState::COMMITTED, state(context));
  EXPECT_EQ(testmember::TxnState::kCommitted, cluster().transactions().find(first)->state);

  context.beginTransaction();
  EXPECT_NE(first, context.getTxnId());
  context.rollbackTransaction();
  EXPECT_EQ(txn::TxnState::ROLLED_BACK, state(context));
  EXPECT_EQ(testmember::TxnState::kRolledBack, cluster().transactions().find(context.getTxnId())->state);

  std::vector<JournalEntry> all =
      cluster().journal().select([](const JournalEntry& e) { return (e.type >> 8) == 0x17; });
  // Create, commit, create, rollback, at indexes 0 to 3: the context is used twice and keeps its
  // connection.
  ASSERT_EQ(4u, all.size());
  for (const JournalEntry& e : all) {
    EXPECT_EQ(all[0].connectionId, e.connectionId);
    // Transaction requests belong to a connection and not to a partition, so the frame carries -1.
    EXPECT_EQ(-1, e.framePartitionId);
  }
  wire::TransactionCreateRequest create = decoded<wire::TransactionCreateRequest>(all[0]);
  // The defaults on the wire: 120000 ms, durability 1 and type 1.
  EXPECT_EQ(120000, create.timeout);
  EXPECT_EQ(1, create.durability);
  EXPECT_EQ(1, create.transactionType);
  EXPECT_EQ(myThreadId(), create.threadId);
  wire::TransactionCommitRequest commit = decoded<wire::TransactionCommitRequest>(all[1]);
  EXPECT_EQ(first, commit.transactionId);
  EXPECT_EQ(myThreadId(), commit.threadId);
  EXPECT_EQ(myThreadId(), decoded<wire::TransactionRollbackRequest>(all[3]).threadId);
}

TEST_P(TransactionTest, OptionsGoToTheWireWithTheTimeOutInSixtyFourBitMilliseconds) {
  TransactionOptions options;
  options.setTimeout(std::numeric_limits<int>::max())
      .setDurability(0)
      .setTransactionType(TransactionType::LOCAL);
  TransactionContext context(*ctx(), options);
  context.beginTransaction();
  wire::TransactionCreateRequest create = decoded<wire::TransactionCreateRequest>(requests(kCreate).at(0));
  // Widened before multiplying: 2147483647 * 1000 is 2147483647000, which overflows 32 bits.
  EXPECT_EQ(int64_t(std::numeric_limits<int>::max()) * 1000, create.timeout);
  EXPECT_EQ(0, create.durability);
  EXPECT_EQ(2, create.transactionType);
  context.rollbackTransaction();
}

TEST_P(TransactionTest, StateMachineRefusesWhatItDoesNotAllow) {
  TransactionContext context(*ctx(), TransactionOptions());
  EXPECT_EQ("Transaction is not active", illegalState([&] { context.commitTransaction(); }));
  // Even a commit that was never preceded by a begin moves the state to ROLLBACK_PENDING, and that
  // is what lets the following rollback succeed.
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, state(context));
  context.rollbackTransaction();
  EXPECT_EQ(txn::TxnState::ROLLED_BACK, state(context));
  EXPECT_EQ("Transaction is not active", illegalState([&] { context.rollbackTransaction(); }));
  // The first rollback started from ROLLBACK_PENDING and ended locally; the second was refused.
  // Neither reached a member.
  EXPECT_EQ(0u, requests(kRollback).size());

  context.beginTransaction();
  const std::string id = context.getTxnId();
  // A refused begin leaves the running transaction alone: its id stays the same and the commit
  // after it still works.
  EXPECT_EQ("Transaction is already active", illegalState([&] { context.beginTransaction(); }));
  EXPECT_EQ(id, context.getTxnId());
  context.commitTransaction();
  EXPECT_EQ("Transaction is not active", illegalState([&] { context.commitTransaction(); }));
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, state(context));
  // A context that was rolled back may begin again, so the one create belongs to that begin; the
  // refused begin and commits sent nothing.
  EXPECT_EQ(1u, requests(kCreate).size());
  EXPECT_EQ(1u, requests(kCommit).size());
}

TEST_P(TransactionTest, RollbackAfterCommitSendsOneAndIgnoresTheRefusal) {
  TransactionContext context(*ctx(), TransactionOptions());
  context.beginTransaction();
  context.commitTransaction();
  context.rollbackTransaction();  // the member refuses: the transaction is committed
  EXPECT_EQ(txn::TxnState::ROLLED_BACK, state(context));
  // Rollback from COMMITTED does send its request, unlike rollback from ROLLBACK_PENDING. The
  // member's refusal does not reach the caller, and the state still becomes ROLLED_BACK.
  EXPECT_EQ(1u, requests(kRollback).size());
}

TEST_P(TransactionTest, AnotherThreadCannotCommitButEndsTheTransactionWithoutARequest) {
  TransactionContext context(*ctx(), TransactionOptions());
  context.beginTransaction();
  auto commit = onOtherThread([&] { return illegalState([&] { context.commitTransaction(); }); });
  ASSERT_TRUE(finishes(commit));
  EXPECT_EQ("Transaction cannot span multiple threads!", commit.get());
  // The thread check fails before anything is sent, but it still marks the transaction for
  // rollback.
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, state(context));
  auto rollback = onOtherThread([&] { return illegalState([&] { context.rollbackTransaction(); }); });
  ASSERT_TRUE(finishes(rollback));
  // An empty text means that nothing was thrown: rollback, unlike commit and begin, is open to
  // other threads here.
  EXPECT_EQ("", rollback.get());
  EXPECT_EQ(txn::TxnState::ROLLED_BACK, state(context));
  // The context stays tied to its creating thread even after its transaction has ended.
  auto begin = onOtherThread([&] { return illegalState([&] { context.beginTransaction(); }); });
  ASSERT_TRUE(finishes(begin));
  EXPECT_EQ("Transaction cannot span multiple threads!", begin.get());
  EXPECT_EQ(0u, requests(kCommit).size());
  EXPECT_EQ(0u, requests(kRollback).size());
  EXPECT_EQ(1u, requests(kCreate).size());
}

TEST_P(TransactionTest, CommitAfterTheTimeOutIsRefusedBeforeSending) {
  TransactionOptions options;
  options.setTimeout(10);
  TransactionContext context(*ctx(), options);
  context.beginTransaction();
  // Has to follow beginTransaction, which starts the clock. An age of 11 s exceeds the time-out of
  // 10 s without any waiting.
  txn::TransactionProxyTestPeer::age(TransactionContextTestPeer::proxy(context), 11);
  EXPECT_EQ("Transaction is timed-out!", illegalState([&] { context.commitTransaction(); }));
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, state(context));
  EXPECT_EQ(0u, requests(kCommit).size());
}

TEST_P(TransactionTest, RefusedCommitLeavesTheTransactionToRollBack) {
  // Must be in place before the commit is sent. The scripted reply with code 62 surfaces as
  // TransactionTimedOutException.
  cluster().faults().add(FaultRule::onType(kCommit).errorReply(62, "scripted"));
  TransactionContext context(*ctx(), TransactionOptions());
  context.beginTransaction();
  EXPECT_THROW(context.commitTransaction(), exception::TransactionTimedOutException);
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, state(context));
  context.rollbackTransaction();
  EXPECT_EQ(txn::TxnState::ROLLED_BACK, state(context));
  // The refused commit left ROLLBACK_PENDING, so this rollback ends in the client alone, although
  // the creating thread called it.
  EXPECT_EQ(0u, requests(kRollback).size());
}

TEST_P(TransactionTest, NoReachableMemberFailsTheContextItself) {
  // Without smart routing the connection manager first waits out its owner-connection time-out.
  if (!smart()) GTEST_SKIP() << "smart routing only";
  cluster().shutdown();
  // Until the client has seen its connections close it may still pick one of them.
  ASSERT_TRUE(eventually([&] { return ctx()->getConnectionManager().getConnections().empty(); }));
  // The constructor itself throws: a context takes its connection when it is made, before any
  // beginTransaction.
  EXPECT_THROW(TransactionContext(*ctx(), TransactionOptions()), exception::IException);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TransactionTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
