// Transactions: create, commit and rollback with their refusals, and the change log, driven by request
// frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "member/service/TransactionStore.h"
#include "member/tests/ServiceFixture.h"

namespace korvane {
namespace testmember {
namespace {

// Takes transactions through create, commit and rollback by request frames, and checks the outcome
// in the member's transaction store. Changes are logged directly in the store as callbacks that
// bump a counter, which shows whether a commit ran them. The helpers use thread 5 by default for
// both creating and ending, because ending from another thread is refused.
class TransactionServiceTest : public ServiceFixture {
 protected:
  std::string create(int64_t timeoutMs = 120000, int64_t thread = 5) {
    codec::TransactionCreateRequest r;
    r.timeout = timeoutMs;
    r.durability = 1;
    r.transactionType = 1;
    r.threadId = thread;
    return decode<codec::StringResponse>(call(r)).response;
  }
  template <typename Request>
  Frame end(const std::string& id, int64_t thread = 5) {
    Request r;
    r.transactionId = id;
    r.threadId = thread;
    return call(r);
  }
  // The result of find is dereferenced unchecked, so the id must be known to the store. Ended
  // transactions can still be looked up.
  TxnState state(const std::string& id) { return cluster_->transactions().find(id)->state; }
};

TEST_F(TransactionServiceTest, CreateRemembersTheCreatorAndCommitAppliesTheLog) {
  std::string id = create();
  ASSERT_FALSE(id.empty());
  std::optional<TransactionInfo> info = cluster_->transactions().find(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->threadId, 5);
  EXPECT_EQ(info->timeoutMillis, 120000);
  EXPECT_EQ(info->connectionId, cluster_->connections().front().id);

  std::atomic<int> applied{0};
  EXPECT_EQ(cluster_->transactions().addChange(id, 5, [&] { ++applied; }), TxnStatus::kOk);
  // The change from thread 6 is refused and never logged, so the commit raises the counter to 1,
  // not 2.
  EXPECT_EQ(cluster_->transactions().addChange(id, 6, [&] { ++applied; }), TxnStatus::kWrongThread);
  EXPECT_EQ(applied.load(), 0);
  // A commit from the wrong thread leaves the transaction open; the next one, from thread 5,
  // succeeds.
  EXPECT_EQ(decodeError(end<codec::TransactionCommitRequest>(id, 6)).errorCode, 29);
  EXPECT_EQ(end<codec::TransactionCommitRequest>(id).type, codec::VoidResponse::kType);
  EXPECT_EQ(applied.load(), 1);
  EXPECT_EQ(state(id), TxnState::kCommitted);
  // Once committed, the transaction refuses both another commit and a rollback with 61.
  EXPECT_EQ(decodeError(end<codec::TransactionCommitRequest>(id)).errorCode, 61);
  EXPECT_EQ(decodeError(end<codec::TransactionRollbackRequest>(id)).errorCode, 61);
}

TEST_F(TransactionServiceTest, RollbackDropsTheLogAndUnknownIdsAreRefused) {
  std::string id = create();
  std::atomic<int> applied{0};
  cluster_->transactions().addChange(id, 5, [&] { ++applied; });
  // The refused rollback does not end the transaction either, so the creator can still roll it
  // back.
  EXPECT_EQ(decodeError(end<codec::TransactionRollbackRequest>(id, 7)).errorCode, 29);
  EXPECT_EQ(end<codec::TransactionRollbackRequest>(id).type, codec::VoidResponse::kType);
  EXPECT_EQ(state(id), TxnState::kRolledBack);
  EXPECT_EQ(decodeError(end<codec::TransactionCommitRequest>(id)).errorCode, 61);
  EXPECT_EQ(applied.load(), 0);
  // An id that never existed gets the same code as a transaction that has ended.
  EXPECT_EQ(decodeError(end<codec::TransactionCommitRequest>("nope")).errorCode, 61);
  EXPECT_EQ(decodeError(end<codec::TransactionRollbackRequest>("nope")).errorCode, 61);
}

TEST_F(TransactionServiceTest, CommitAfterTheTimeOutIsRefusedButRollbackEndsIt) {
  std::string id = create(20);
  // Sleeps well past the 20 ms timeout, so the commit is certain to come too late. Its code 62
  // differs from the 61 for ended transactions, as this one can still be rolled back.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(decodeError(end<codec::TransactionCommitRequest>(id)).errorCode, 62);
  EXPECT_EQ(end<codec::TransactionRollbackRequest>(id).type, codec::VoidResponse::kType);
}

TEST_F(TransactionServiceTest, BadCreateArgumentsAreRefused) {
  codec::TransactionCreateRequest r;
  r.timeout = 0;
  // A valid type, so the zero timeout is the sole cause of the refusal. The second request swaps
  // this round, with a valid timeout and a bad type.
  r.transactionType = 1;
  EXPECT_EQ(errorCode(r), 25);
  r.timeout = 1000;
  r.transactionType = 3;
  EXPECT_EQ(errorCode(r), 25);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
