// Template definitions of RawPointerMultiMap; included by RawPointerMultiMap.h only.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/impl/EntryArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace adaptor {

// Writes go through the typed multimap, while reads take its raw Data and wrap it in new arrays
// that deserialize with the client's service. The arrays refer to that service and not to this
// adaptor.
template <typename K, typename V>
RawPointerMultiMap<K, V>::RawPointerMultiMap(MultiMap<K, V>& multiMap)
    : multiMap_(multiMap), serializationService_(multiMap.getContext().getSerializationService()) {}

template <typename K, typename V>
bool RawPointerMultiMap<K, V>::put(const K& key, const V& value) {
  return multiMap_.put(key, value);
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerMultiMap<K, V>::values() {
  // Values are flattened across keys: with a holding 1 and 2 and b holding 1, the array has three
  // elements, and the keys are not recorded.
  return std::unique_ptr<DataArray<V> >(
      new impl::DataArrayImpl<V>(multiMap_.valuesData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<EntryArray<K, V> > RawPointerMultiMap<K, V>::entrySet() {
  // The same content gives three entries here: (a, 1), (a, 2) and (b, 1).
  return std::unique_ptr<EntryArray<K, V> >(
      new impl::EntryArrayImpl<K, V>(multiMap_.entrySetData(), serializationService_));
}

template <typename K, typename V>
std::unique_ptr<DataArray<V> > RawPointerMultiMap<K, V>::get(const K& key) {
  // Only the key is serialized here, because getData is the untyped lookup and takes a blob.
  serialization::pimpl::Data keyData = serializationService_.toData(&key);
  return std::unique_ptr<DataArray<V> >(
      new impl::DataArrayImpl<V>(multiMap_.getData(keyData), serializationService_));
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_INL_H_
