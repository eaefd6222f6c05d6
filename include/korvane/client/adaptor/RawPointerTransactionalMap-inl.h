// Template definitions of RawPointerTransactionalMap.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace adaptor {

// Calls on a transactional map are split by what they return. Those giving a bool, a size or
// nothing are forwarded to the typed map, while those giving values or keys use its untyped Data
// operations, so that results become owned pointers or arrays instead of shared pointers and
// vectors. The serialization service comes from the map's transaction, and the arrays keep using
// it after the call.
template <typename K, typename V>
RawPointerTransactionalMap<K, V>::RawPointerTransactionalMap(TransactionalMap<K, V>& map)
    : map_(map), serializationService_(map.getTransaction().getSerializationService()) {}

template <typename K, typename V>
bool RawPointerTransactionalMap<K, V>::containsKey(const K& key) {
  return map_.containsKey(key);
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::get(const K& key) {
  // Going through getData avoids the typed get, whose shared pointer could not give up ownership
  // to a unique_ptr.
  return toValue(map_.getData(serializationService_.toData<K>(&key)));
}

template <typename K, typename V>
int RawPointerTransactionalMap<K, V>::size() {
  return map_.size();
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::put(const K& key, const V& value) {
  serialization::pimpl::Data valueData = serializationService_.toData<V>(&value);
  serialization::pimpl::Data keyData = serializationService_.toData<K>(&key);
  // The key goes first although it was serialized second; the blob returned is the previous value,
  // which toValue converts.
  return toValue(map_.putData(keyData, valueData));
}

template <typename K, typename V>
void RawPointerTransactionalMap<K, V>::set(const K& key, const V& value) {
  map_.set(key, value);
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::putIfAbsent(const K& key, const V& value) {
  serialization::pimpl::Data valueData = serializationService_.toData<V>(&value);
  serialization::pimpl::Data keyData = serializationService_.toData<K>(&key);
  // An empty result here means the value was stored, because a blob comes back only when the key
  // already had one.
  return toValue(map_.putIfAbsentData(keyData, valueData));
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::replace(const K& key, const V& value) {
  serialization::pimpl::Data valueData = serializationService_.toData<V>(&value);
  serialization::pimpl::Data keyData = serializationService_.toData<K>(&key);
  // Here an empty result means the opposite of putIfAbsent: the key was absent and nothing was
  // stored.
  return toValue(map_.replaceData(keyData, valueData));
}

template <typename K, typename V>
bool RawPointerTransactionalMap<K, V>::replace(const K& key, const V& oldValue, const V& newValue) {
  // No value has to be handed back, so the typed map serializes all three arguments itself.
  return map_.replace(key, oldValue, newValue);
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::remove(const K& key) {
  // The removed value is still deserialized for the caller; deleteEntry avoids that when the old
  // value is not needed.
  return toValue(map_.removeData(serializationService_.toData<K>(&key)));
}

template <typename K, typename V>
bool RawPointerTransactionalMap<K, V>::remove(const K& key, const V& value) {
  return map_.remove(key, value);
}

template <typename K, typename V>
void RawPointerTransactionalMap<K, V>::deleteEntry(const K& key) {
  map_.deleteEntry(key);
}

template <typename K, typename V>
std::unique_ptr<DataArray<K> > RawPointerTransactionalMap<K, V>::keySet() {
  // The keys are fetched before the array is built, and the new array is owned by the unique_ptr
  // from the start.
  return std::unique_ptr<DataArray<K> >(new impl::DataArrayImpl<K>(map_.keySetData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<K> > RawPointerTransactionalMap<K, V>::keySet(const query::Predicate& predicate) {
  // The untyped call takes the predicate by address, and the resulting array holds no reference to
  // it.
  return std::unique_ptr<DataArray<K> >(
      new impl::DataArrayImpl<K>(map_.keySetData(&predicate), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerTransactionalMap<K, V>::values() {
  return std::unique_ptr<DataArray<V> >(new impl::DataArrayImpl<V>(map_.valuesData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerTransactionalMap<K, V>::values(const query::Predicate& predicate) {
  return std::unique_ptr<DataArray<V> >(
      new impl::DataArrayImpl<V>(map_.valuesData(&predicate), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerTransactionalMap<K, V>::toValue(
    const std::unique_ptr<serialization::pimpl::Data>& data) {
  // An absent value must be caught before the dereference on the next line. The four operations
  // that return a single old or current value, and get, all rely on this check.
  if (!data) return std::unique_ptr<V>();
  return serializationService_.toObject<V>(*data);
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_INL_H_
