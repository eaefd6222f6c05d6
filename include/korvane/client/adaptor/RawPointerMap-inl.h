// Template definitions of RawPointerMap; included by RawPointerMap.h only.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/impl/EntryArrayImpl.h"

namespace korvane {
namespace client {
namespace adaptor {

// Results are fetched from the wrapped map as raw Data, so that this adaptor decides how they are
// deserialized. Single values go through toValue and become owned objects at once, while
// collections are wrapped in arrays that hold the blobs and the serialization service. Listener
// calls are plain forwards to the map.
template <typename K, typename V>
RawPointerMap<K, V>::RawPointerMap(IMap<K, V>& map)
    : map_(map), serializationService_(map.getContext().getSerializationService()) {}

template <typename K, typename V>
std::unique_ptr<V> RawPointerMap<K, V>::put(const K& key, const V& value) {
  // The service's toData takes a pointer, hence the address. The value is serialized first, but
  // putData expects the key first.
  serialization::pimpl::Data valueData = serializationService_.toData(&value);
  serialization::pimpl::Data keyData = serializationService_.toData(&key);
  return toValue(map_.putData(keyData, valueData));
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerMap<K, V>::get(const K& key) {
  serialization::pimpl::Data keyData = serializationService_.toData(&key);
  // The temporary pointer returned by getData lives until the end of the full expression, so
  // toValue can read it by reference.
  return toValue(map_.getData(keyData));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerMap<K, V>::values() {
  return std::unique_ptr<DataArray<V> >(new impl::DataArrayImpl<V>(map_.valuesData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerMap<K, V>::values(const query::Predicate& predicate) {
  // valuesData runs before the array is constructed, and the array itself receives only the blobs
  // and the service, not the predicate.
  return std::unique_ptr<DataArray<V> >(
      new impl::DataArrayImpl<V>(map_.valuesData(predicate), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<EntryArray<K, V> > RawPointerMap<K, V>::entrySet() {
  return std::unique_ptr<EntryArray<K, V> >(
      new impl::EntryArrayImpl<K, V>(map_.entrySetData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<EntryArray<K, V> > RawPointerMap<K, V>::entrySet(const query::Predicate& predicate) {
  return std::unique_ptr<EntryArray<K, V> >(
      new impl::EntryArrayImpl<K, V>(map_.entrySetData(predicate), serializationService_));
}

template <typename K, typename V>
std::string RawPointerMap<K, V>::addEntryListener(EntryListener<K, V>& listener, bool includeValue) {
  // The returned string is the registration id that removeEntryListener expects, so a caller who
  // wants to unregister must keep it.
  return map_.addEntryListener(listener, includeValue);
}

template <typename K, typename V>
std::string RawPointerMap<K, V>::addEntryListener(EntryListener<K, V>& listener,
                                                  const query::Predicate& predicate, bool includeValue) {
  return map_.addEntryListener(listener, predicate, includeValue);
}

template <typename K, typename V>
bool RawPointerMap<K, V>::removeEntryListener(const std::string& registrationId) {
  return map_.removeEntryListener(registrationId);
}

template <typename K, typename V>
std::unique_ptr<V> RawPointerMap<K, V>::toValue(const std::unique_ptr<serialization::pimpl::Data>& data) {
  // This check must come before the dereference below: an empty pointer means the map returned no
  // value, and it becomes an empty result instead of an object.
  if (!data) {
    return std::unique_ptr<V>();
  }
  return serializationService_.template toObject<V>(*data);
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_INL_H_
