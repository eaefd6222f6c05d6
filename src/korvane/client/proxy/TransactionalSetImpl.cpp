// The transactional set proxy: one codec per operation, sent through TransactionalObject.
#include "korvane/client/proxy/TransactionalSetImpl.h"

#include "korvane/client/protocol/codec/TransactionalSetAddCodec.h"
#include "korvane/client/protocol/codec/TransactionalSetRemoveCodec.h"
#include "korvane/client/protocol/codec/TransactionalSetSizeCodec.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;
using serialization::pimpl::Data;

// Turns each set operation of a transaction into one request and waits for its reply. A request
// starts with the set name, the transaction id and the thread id, read at call time, and the base
// class sends it over the transaction's connection. The base keeps the transaction pointer it is
// given, so the transaction must still exist whenever a method is called.
TransactionalSetImpl::TransactionalSetImpl(const std::string& name, txn::TransactionProxy* transaction)
    : TransactionalObject("kv:impl:setService", name, transaction) {}

TransactionalSetImpl::~TransactionalSetImpl() = default;

// The element goes out as serialized bytes and no duplicate check is made here; the bool is taken
// from the reply.
bool TransactionalSetImpl::add(const Data& e) {
  return invokeAndGetResult<bool, codec::TransactionalSetAddCodec::ResponseParameters>(
      codec::TransactionalSetAddCodec::RequestParameters::encode(getName(), getTransactionId(), getThreadId(),
                                                                 e));
}

bool TransactionalSetImpl::remove(const Data& e) {
  return invokeAndGetResult<bool, codec::TransactionalSetRemoveCodec::ResponseParameters>(
      codec::TransactionalSetRemoveCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId(), e));
}

int TransactionalSetImpl::size() {
  // No local count is kept, so each call is a round trip.
  return invokeAndGetResult<int, codec::TransactionalSetSizeCodec::ResponseParameters>(
      codec::TransactionalSetSizeCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                  getThreadId()));
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
