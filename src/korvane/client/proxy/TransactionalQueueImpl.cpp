// The transactional queue proxy: one codec per operation, sent through TransactionalObject.
#include "korvane/client/proxy/TransactionalQueueImpl.h"

#include <cstdint>

#include "korvane/client/protocol/codec/TransactionalQueueOfferCodec.h"
#include "korvane/client/protocol/codec/TransactionalQueuePollCodec.h"
#include "korvane/client/protocol/codec/TransactionalQueueSizeCodec.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;
using serialization::pimpl::Data;

// Turns each queue operation of a transaction into one request and waits for its reply. A request
// starts with the queue name, the transaction id and the thread id, read at call time, and the
// base class sends it over the transaction's connection, so the transaction must still exist at
// each call.
TransactionalQueueImpl::TransactionalQueueImpl(const std::string& name, txn::TransactionProxy* transaction)
    : TransactionalObject("kv:impl:queueService", name, transaction) {}

TransactionalQueueImpl::~TransactionalQueueImpl() = default;

// The time-out travels inside the request, in milliseconds and unchanged; no timer is started
// here. The cast fixes its width at 64 bits, because long has 32 bits on some platforms.
bool TransactionalQueueImpl::offer(const Data& item, long timeoutInMillis) {
  return invokeAndGetResult<bool, codec::TransactionalQueueOfferCodec::ResponseParameters>(
      codec::TransactionalQueueOfferCodec::RequestParameters::encode(
          getName(), getTransactionId(), getThreadId(), item, static_cast<int64_t>(timeoutInMillis)));
}

// The pointer can be null, so test it before use.
std::unique_ptr<Data> TransactionalQueueImpl::pollData(long timeoutInMillis) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::TransactionalQueuePollCodec::ResponseParameters>(
      codec::TransactionalQueuePollCodec::RequestParameters::encode(
          getName(), getTransactionId(), getThreadId(), static_cast<int64_t>(timeoutInMillis)));
}

int TransactionalQueueImpl::size() {
  return invokeAndGetResult<int, codec::TransactionalQueueSizeCodec::ResponseParameters>(
      codec::TransactionalQueueSizeCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId()));
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
