// RawPointerMultiMap: a multimap front end that hands collections out as owned, lazily deserializing arrays.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/EntryArray.h"
#include "korvane/client/MultiMap.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Wraps a MultiMap by reference (borrowed: the multimap must outlive the adaptor) with its client's
// serialization service. Every array returned is new and belongs to the caller; it keeps the reply's blobs
// and deserializes an element on its first access. Pointers from get, getKey and getValue stay owned by the
// array; release and releaseValue hand the object over. Used from one thread at a time per array.
template <typename K, typename V>
class RawPointerMultiMap {
 public:
  explicit RawPointerMultiMap(MultiMap<K, V>& multiMap);

  RawPointerMultiMap(const RawPointerMultiMap&) = delete;
  RawPointerMultiMap& operator=(const RawPointerMultiMap&) = delete;

  // MultiMap::put: true when the pair was added.
  bool put(const K& key, const V& value);
  // Every value of every key.
  std::unique_ptr<DataArray<V> > values();
  // Every (key, value) pair; a key appears once per value.
  std::unique_ptr<EntryArray<K, V> > entrySet();
  // The key's values; an empty array when it has none.
  std::unique_ptr<DataArray<V> > get(const K& key);

 private:
  MultiMap<K, V>& multiMap_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerMultiMap-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERMULTIMAP_H_
