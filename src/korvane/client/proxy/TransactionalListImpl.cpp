// The transactional list proxy: one codec per operation, sent through TransactionalObject.
#include "korvane/client/proxy/TransactionalListImpl.h"

#include "korvane/client/protocol/codec/TransactionalListAddCodec.h"
#include "korvane/client/protocol/codec/TransactionalListRemoveCodec.h"
#include "korvane/client/protocol/codec/TransactionalListSizeCodec.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;
using serialization::pimpl::Data;

// Turns each list operation of a transaction into one request and waits for its reply. A request
// starts with the list name, the transaction id and the thread id, all read at call time, and the
// base class sends it over the transaction's connection. The base keeps the transaction pointer it
// is given, so the transaction must still exist whenever a method is called.
TransactionalListImpl::TransactionalListImpl(const std::string& name, txn::TransactionProxy* transaction)
    : TransactionalObject("kv:impl:listService", name, transaction) {}

TransactionalListImpl::~TransactionalListImpl() = default;

bool TransactionalListImpl::add(const Data& e) {
  // The response type and the request must come from the same codec, since the reply is read in
  // the layout that this type expects.
  return invokeAndGetResult<bool, codec::TransactionalListAddCodec::ResponseParameters>(
      codec::TransactionalListAddCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                  getThreadId(), e));
}

bool TransactionalListImpl::remove(const Data& e) {
  return invokeAndGetResult<bool, codec::TransactionalListRemoveCodec::ResponseParameters>(
      codec::TransactionalListRemoveCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                     getThreadId(), e));
}

int TransactionalListImpl::size() {
  // The size is asked for on each call, as no count is kept here.
  return invokeAndGetResult<int, codec::TransactionalListSizeCodec::ResponseParameters>(
      codec::TransactionalListSizeCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                   getThreadId()));
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
