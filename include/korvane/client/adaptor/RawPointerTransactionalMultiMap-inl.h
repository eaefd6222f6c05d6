// Template definitions of RawPointerTransactionalMultiMap.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace adaptor {

// Calls that answer with a bool or an int pass typed arguments straight to the wrapped multimap.
// The two that return lists serialize the key here and ask the multimap for raw blobs, which go
// into an array without being deserialized.
template <typename K, typename V>
RawPointerTransactionalMultiMap<K, V>::RawPointerTransactionalMultiMap(TransactionalMultiMap<K, V>& multiMap)
    : multiMap_(multiMap), serializationService_(multiMap.getTransaction().getSerializationService()) {}

template <typename K, typename V>
bool RawPointerTransactionalMultiMap<K, V>::put(const K& key, const V& value) {
  return multiMap_.put(key, value);
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerTransactionalMultiMap<K, V>::get(const K& key) {
  // The array is given the same service that serialized the key, because it turns a blob into a V
  // only when that element is first read, after this call has returned.
  return std::unique_ptr<DataArray<V> >(new impl::DataArrayImpl<V>(
      multiMap_.getData(serializationService_.toData<K>(&key)), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerTransactionalMultiMap<K, V>::remove(const K& key) {
  // `removeData` runs before the array is built, so the removal is requested whether or not the
  // caller ever reads an element.
  return std::unique_ptr<DataArray<V> >(new impl::DataArrayImpl<V>(
      multiMap_.removeData(serializationService_.toData<K>(&key)), serializationService_));
}

template <typename K, typename V>
bool RawPointerTransactionalMultiMap<K, V>::remove(const K& key, const V& value) {
  return multiMap_.remove(key, value);
}

template <typename K, typename V>
int RawPointerTransactionalMultiMap<K, V>::valueCount(const K& key) {
  return multiMap_.valueCount(key);
}

template <typename K, typename V>
int RawPointerTransactionalMultiMap<K, V>::size() {
  return multiMap_.size();
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_INL_H_
