// Template definitions of RawPointerSet.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_INL_H_

#include <utility>
#include <vector>

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace adaptor {

// Single-item calls are forwarded to the typed set, which does its own conversion; toArray alone
// fetches raw Data and pairs it with the client's serialization service.
template <typename T>
RawPointerSet<T>::RawPointerSet(ISet<T>& set)
    : set_(set), serializationService_(set.getContext().getSerializationService()) {}

template <typename T>
bool RawPointerSet<T>::add(const T& item) {
  return set_.add(item);
}

template <typename T>
bool RawPointerSet<T>::remove(const T& item) {
  return set_.remove(item);
}

template <typename T>
int RawPointerSet<T>::size() {
  return set_.size();
}

template <typename T>
std::unique_ptr<DataArray<T> > RawPointerSet<T>::toArray() {
  // The content is fetched now and only deserialized later, so items added to or removed from the
  // set afterwards do not change an array already returned.
  return std::unique_ptr<DataArray<T> >(
      new impl::DataArrayImpl<T>(set_.toArrayData(), serializationService_));
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_INL_H_
