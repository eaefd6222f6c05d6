// Template definitions of RawPointerList.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace adaptor {

// Calls with no item to return are forwarded to the typed list, while get, subList and toArray
// fetch raw Data from it and convert it with the client's serialization service.
template <typename T>
RawPointerList<T>::RawPointerList(IList<T>& list)
    : list_(list), serializationService_(&list.getContext().getSerializationService()) {}

template <typename T>
int RawPointerList<T>::size() {
  return list_.size();
}

template <typename T>
void RawPointerList<T>::clear() {
  list_.clear();
}

template <typename T>
bool RawPointerList<T>::add(const T& item) {
  return list_.add(item);
}

template <typename T>
std::unique_ptr<DataArray<T> > RawPointerList<T>::subList(int fromIndex, int toIndex) {
  // The range is fetched during this call; only deserialization waits. For example, subList(2, 5)
  // covers indexes 2, 3 and 4.
  return std::unique_ptr<DataArray<T> >(
      new impl::DataArrayImpl<T>(list_.subListData(fromIndex, toIndex), *serializationService_));
}

template <typename T>
std::unique_ptr<T> RawPointerList<T>::get(int index) {
  // The local pointer owns the blob and keeps it alive while toObject reads it through a raw
  // pointer. A missing item is passed on as null, with no check here.
  std::unique_ptr<serialization::pimpl::Data> data = list_.getData(index);
  return serializationService_->template toObject<T>(data.get());
}

template <typename T>
std::unique_ptr<DataArray<T> > RawPointerList<T>::toArray() {
  return std::unique_ptr<DataArray<T> >(
      new impl::DataArrayImpl<T>(list_.toArrayData(), *serializationService_));
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_INL_H_
