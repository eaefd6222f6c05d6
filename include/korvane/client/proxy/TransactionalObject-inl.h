// Template definitions of TransactionalObject.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_

#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace proxy {

template <typename T, typename ResponseParameters>
T TransactionalObject::invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request) {
  // The owning pointer frees the reply also when decoding throws.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request));
  return ResponseParameters::decode(*response).response;
}

template <typename T>
serialization::pimpl::Data TransactionalObject::toData(const T& object) {
  return transaction_->getSerializationService().template toData<T>(&object);
}

template <typename T>
std::unique_ptr<T> TransactionalObject::toObject(const serialization::pimpl::Data& data) {
  return transaction_->getSerializationService().template toObject<T>(data);
}

template <typename T>
std::vector<T> TransactionalObject::toObjects(const std::vector<serialization::pimpl::Data>& data) {
  std::vector<T> result(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    std::unique_ptr<T> object = toObject<T>(data[i]);
    if (object) result[i] = *object;
  }
  return result;
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_INL_H_
