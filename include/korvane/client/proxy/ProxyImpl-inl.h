// Template definitions of ProxyImpl.
#ifndef KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_
#define KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_

#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace proxy {

template <typename T, typename ResponseParameters>
T ProxyImpl::invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request, int partitionId) {
  // The owning pointer frees the reply also when decoding throws.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request), partitionId);
  return ResponseParameters::decode(*response).response;
}

template <typename T>
serialization::pimpl::Data ProxyImpl::toData(const T& object) {
  return context_->getSerializationService().template toData<T>(&object);
}

template <typename T>
std::unique_ptr<T> ProxyImpl::toObject(const serialization::pimpl::Data& data) {
  return context_->getSerializationService().template toObject<T>(data);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_
