// TransactionalQueueImpl: the untyped proxy of a distributed queue inside a transaction; works on
// serialized items.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALQUEUEIMPL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALQUEUEIMPL_H_

#include <memory>
#include <string>

#include "korvane/client/proxy/TransactionalObject.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// Service "kv:impl:queueService". Each operation is one request over the transaction's connection (see
// TransactionalObject). Time-outs are milliseconds and go to the member unchanged (widened with their sign):
// the member waits up to that long, so the calling thread blocks at least as long.
class TransactionalQueueImpl : public TransactionalObject {
 public:
  // `transaction` is borrowed (see TransactionalObject).
  TransactionalQueueImpl(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalQueueImpl() override;

  // True when the item was added within the time-out.
  bool offer(const serialization::pimpl::Data& item, long timeoutInMillis);
  // The item taken within the time-out, owned by the caller; empty when none came.
  std::unique_ptr<serialization::pimpl::Data> pollData(long timeoutInMillis);
  int size();
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALQUEUEIMPL_H_
