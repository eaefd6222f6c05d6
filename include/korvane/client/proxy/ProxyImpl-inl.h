// Template definitions of ProxyImpl.
#ifndef KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_
#define KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_

#include <utility>

#include "korvane/client/impl/DataConversion.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace proxy {

// Sends an encoded request and turns the reply into a typed result, and converts between
// application objects and serialized blobs through the serialization service of the proxy's
// context. A typed operation serializes its arguments, invokes with the request, which is given up
// to the call, and then converts the blobs it got back.
template <typename T, typename ResponseParameters>
T ProxyImpl::invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request, int partitionId) {
  // The owning pointer frees the reply also when decoding throws.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request), partitionId);
  // T is built before the reply is freed on return, so it must own its contents; a view into the
  // message would dangle.
  return ResponseParameters::decode(*response).response;
}

template <typename T>
serialization::pimpl::Data ProxyImpl::toData(const T& object) {
  // The service takes a pointer; taken from a reference, it is never null here.
  return context_->getSerializationService().template toData<T>(&object);
}

template <typename T>
std::unique_ptr<T> ProxyImpl::toObject(const serialization::pimpl::Data& data) {
  return context_->getSerializationService().template toObject<T>(data);
}

// Takes the owning pointer itself, not the blob, so an empty one reaches the conversion
// undereferenced; the caller keeps the blob.
template <typename T>
boost::shared_ptr<T> ProxyImpl::toShared(const std::unique_ptr<serialization::pimpl::Data>& data) {
  return impl::toSharedObject<T>(context_->getSerializationService(), data);
}

// Returns a value, so unlike toShared it has no null result to offer.
template <typename T>
T ProxyImpl::toCopy(const serialization::pimpl::Data& data) {
  return impl::toObjectCopy<T>(context_->getSerializationService(), data);
}

template <typename T>
std::vector<T> ProxyImpl::toObjects(const std::vector<serialization::pimpl::Data>& data) {
  return impl::toObjectCopies<T>(context_->getSerializationService(), data);
}

template <typename K, typename V>
std::vector<std::pair<K, V> > ProxyImpl::toEntries(
    const std::vector<std::pair<serialization::pimpl::Data, serialization::pimpl::Data> >& data) {
  return impl::toEntryCopies<K, V>(context_->getSerializationService(), data);
}

// T is deduced from the argument here, while toObjects needs it spelled out.
template <typename T>
std::vector<serialization::pimpl::Data> ProxyImpl::toDataList(const std::vector<T>& objects) {
  return impl::toDataList(context_->getSerializationService(), objects);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_PROXYIMPL_INL_H_
