// Fixture of the transactional-object end-to-end suites: a started client, a begun transaction, the
// transactional objects over it, and checks of the requests the transaction sent.
#ifndef KORVANE_TESTS_MEMBER_TXN_TXNFIXTURE_H_
#define KORVANE_TESTS_MEMBER_TXN_TXNFIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/TransactionContext.h"
#include "korvane/client/TransactionOptions.h"
#include "korvane/client/TransactionalList.h"
#include "korvane/client/TransactionalMap.h"
#include "korvane/client/TransactionalMultiMap.h"
#include "korvane/client/TransactionalQueue.h"
#include "korvane/client/TransactionalSet.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/txn/TransactionProxy.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {

class TransactionContextTestPeer {
 public:
  static txn::TransactionProxy& proxy(TransactionContext& context) { return context.proxy_; }
};

namespace test {

namespace wire = testmember::codec;

class TxnFixture : public DsFixture {
 protected:
  void SetUp() override {
    DsFixture::SetUp();
    context_.reset(new TransactionContext(*ctx(), options()));
  }
  void TearDown() override {
    context_.reset();
    DsFixture::TearDown();
  }
  virtual TransactionOptions options() { return TransactionOptions(); }

  TransactionContext& context() { return *context_; }
  void begin() { context_->beginTransaction(); }

  // The context's transactional objects.
  template <typename K, typename V>
  TransactionalMap<K, V> txMap(const std::string& name) {
    return context_->template getMap<K, V>(name);
  }
  template <typename K, typename V>
  TransactionalMultiMap<K, V> txMultiMap(const std::string& name) {
    return context_->template getMultiMap<K, V>(name);
  }
  template <typename E>
  TransactionalQueue<E> txQueue(const std::string& name) {
    return context_->template getQueue<E>(name);
  }
  template <typename E>
  TransactionalSet<E> txSet(const std::string& name) {
    return context_->template getSet<E>(name);
  }
  template <typename E>
  TransactionalList<E> txList(const std::string& name) {
    return context_->template getList<E>(name);
  }

  // The requests of the transactional services (0x10xx to 0x14xx), in arrival order.
  std::vector<JournalEntry> transactionalRequests() {
    return cluster().journal().select(
        [](const JournalEntry& e) { return e.type >= 0x1000 && e.type < 0x1500; });
  }

  // Every transactional request went over the connection of the transaction's create request, bound to no
  // partition, and began with `name`, the transaction's id and `threadId`. Returns how many there were.
  template <typename Request>
  size_t expectSentInTransaction(const std::string& name, int64_t threadId) {
    std::vector<JournalEntry> creates = requests(wire::TransactionCreateRequest::kType);
    EXPECT_FALSE(creates.empty());
    if (creates.empty()) return 0;
    size_t n = 0;
    for (const JournalEntry& e : requests(Request::kType)) {
      Request r = decoded<Request>(e);
      if (r.name != name) continue;
      ++n;
      EXPECT_EQ(creates.back().connectionId, e.connectionId) << std::hex << e.type;
      EXPECT_EQ(-1, e.framePartitionId) << std::hex << e.type;
      EXPECT_EQ(context().getTxnId(), r.transactionId) << std::hex << e.type;
      EXPECT_EQ(threadId, r.threadId) << std::hex << e.type;
    }
    return n;
  }

  std::unique_ptr<TransactionContext> context_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_TXN_TXNFIXTURE_H_
