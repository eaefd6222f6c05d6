// Template definitions of TransactionalObject.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_

#include <utility>

#include "korvane/client/impl/DataConversion.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace proxy {

// Sends a transactional request through invoke and decodes its reply, and converts between objects
// and blobs for the derived proxies. All conversions use the serialization service reached through
// the borrowed transaction, so that transaction must still be alive even for calls that send
// nothing.
template <typename T, typename ResponseParameters>
T TransactionalObject::invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request) {
  // The owning pointer frees the reply also when decoding throws.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request));
  // The field of a temporary is moved out, so a move-only response such as an owned blob can be
  // returned.
  return ResponseParameters::decode(*response).response;
}

// The service takes a pointer; passing the address of a reference means null cannot be serialized
// this way.
template <typename T>
serialization::pimpl::Data TransactionalObject::toData(const T& object) {
  return transaction_->getSerializationService().template toData<T>(&object);
}

template <typename T>
std::unique_ptr<T> TransactionalObject::toObject(const serialization::pimpl::Data& data) {
  return transaction_->getSerializationService().template toObject<T>(data);
}

// The blob is only borrowed and stays with the caller's pointer.
template <typename T>
boost::shared_ptr<T> TransactionalObject::toShared(const std::unique_ptr<serialization::pimpl::Data>& data) {
  return impl::toSharedObject<T>(transaction_->getSerializationService(), data);
}

template <typename T>
std::vector<T> TransactionalObject::toObjects(const std::vector<serialization::pimpl::Data>& data) {
  return impl::toObjectCopies<T>(transaction_->getSerializationService(), data);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_
