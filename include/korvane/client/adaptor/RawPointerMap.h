// RawPointerMap: a map front end that hands results out as owned pointers and lazily deserializing arrays.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_H_

#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/EntryArray.h"
#include "korvane/client/IMap.h"

namespace korvane {
namespace client {
namespace adaptor {

// Wraps an IMap by reference (borrowed: the map must outlive the adaptor) with its client's serialization
// service. Results belong to the caller; arrays deserialize each element on first access.
template <typename K, typename V>
class RawPointerMap {
 public:
  explicit RawPointerMap(IMap<K, V>& map);

  // The old value, empty when there was none. Time to live 0.
  std::unique_ptr<V> put(const K& key, const V& value);
  // The value, empty when there is none.
  std::unique_ptr<V> get(const K& key);
  std::unique_ptr<DataArray<V> > values();
  std::unique_ptr<DataArray<V> > values(const query::Predicate& predicate);
  std::unique_ptr<EntryArray<K, V> > entrySet();
  std::unique_ptr<EntryArray<K, V> > entrySet(const query::Predicate& predicate);
  // As IMap::addEntryListener.
  std::string addEntryListener(EntryListener<K, V>& listener, bool includeValue);
  std::string addEntryListener(EntryListener<K, V>& listener, const query::Predicate& predicate,
                               bool includeValue);
  bool removeEntryListener(const std::string& registrationId);

 private:
  std::unique_ptr<V> toValue(const std::unique_ptr<serialization::pimpl::Data>& data);

  IMap<K, V>& map_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerMap-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERMAP_H_
