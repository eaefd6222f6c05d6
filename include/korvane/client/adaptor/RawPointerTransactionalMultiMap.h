// RawPointerTransactionalMultiMap<K,V>: a transactional multimap front end that hands lists out as owned,
// lazily deserializing arrays.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/TransactionalMultiMap.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Wraps a TransactionalMultiMap by reference (borrowed: the multimap, and so its transaction context, must
// outlive the adaptor) with the serialization service of its transaction, taken at construction. Arrays are
// new, belong to the caller, keep the reply's blobs and deserialize an element on first access.
template <typename K, typename V>
class RawPointerTransactionalMultiMap {
 public:
  explicit RawPointerTransactionalMultiMap(TransactionalMultiMap<K, V>& multiMap);

  RawPointerTransactionalMultiMap(const RawPointerTransactionalMultiMap&) = delete;
  RawPointerTransactionalMultiMap& operator=(const RawPointerTransactionalMultiMap&) = delete;

  // TransactionalMultiMap::put: true when the value was added.
  bool put(const K& key, const V& value);
  // The key's values; an empty array when it has none.
  std::unique_ptr<DataArray<V> > get(const K& key);
  // Removes the key; the values it had.
  std::unique_ptr<DataArray<V> > remove(const K& key);
  bool remove(const K& key, const V& value);
  int valueCount(const K& key);
  int size();

 private:
  TransactionalMultiMap<K, V>& multiMap_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerTransactionalMultiMap-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMULTIMAP_H_
