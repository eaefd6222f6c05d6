// Template definitions of DataArrayImpl; included by DataArrayImpl.h only.
#ifndef KORVANE_CLIENT_IMPL_DATAARRAYIMPL_INL_H_
#define KORVANE_CLIENT_IMPL_DATAARRAYIMPL_INL_H_

#include <utility>

#include "korvane/client/impl/ResultArrayIndex.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace impl {

// Turns blobs into objects on first use and caches each object until it is released. get and
// release check the index first, then use the item at the blob's own position; the blob stays in
// data_, so an object given away can be made again. items_ takes its size from data_, which is
// declared earlier and so already holds the moved-in vector.
template <typename T>
DataArrayImpl<T>::DataArrayImpl(std::vector<serialization::pimpl::Data> data,
                                serialization::pimpl::SerializationService& serializationService)
    : data_(std::move(data)), serializationService_(serializationService), items_(data_.size()) {}

template <typename T>
DataArrayImpl<T>::~DataArrayImpl() {}

template <typename T>
size_t DataArrayImpl<T>::size() const {
  return items_.size();
}

template <typename T>
const T* DataArrayImpl<T>::get(size_t index) {
  checkResultArrayIndex("DataArrayImpl", index, items_.size());
  Item& item = items_[index];
  if (!item.isDeserialized) {
    item.object = serializationService_.template toObject<T>(data_[index]);
    // Set only after toObject returned: a conversion that throws leaves the item not made, and the
    // next get tries again.
    item.isDeserialized = true;
  }
  return item.object.get();
}

template <typename T>
std::unique_ptr<T> DataArrayImpl<T>::release(size_t index) {
  checkResultArrayIndex("DataArrayImpl", index, items_.size());
  Item& item = items_[index];
  if (item.isDeserialized) {
    // Without this a later get would return null, the object having moved to the caller.
    item.isDeserialized = false;
    return std::move(item.object);
  }
  return serializationService_.template toObject<T>(data_[index]);
}

template <typename T>
const T* DataArrayImpl<T>::operator[](size_t index) {
  return get(index);
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_DATAARRAYIMPL_INL_H_
