// RawPointerTransactionalMap<K,V>: a transactional map front end that hands single values out as owned
// pointers and lists as owned, lazily deserializing arrays.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/TransactionalMap.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Wraps a TransactionalMap by reference (borrowed: the map, and so its transaction context, must outlive
// the adaptor) with the serialization service of its transaction, taken at construction. Single values are
// new objects owned by the caller, empty when the member had none; arrays are new, belong to the caller,
// keep the reply's blobs and deserialize an element on first access. Calls block as the wrapped map's do.
template <typename K, typename V>
class RawPointerTransactionalMap {
 public:
  explicit RawPointerTransactionalMap(TransactionalMap<K, V>& map);

  RawPointerTransactionalMap(const RawPointerTransactionalMap&) = delete;
  RawPointerTransactionalMap& operator=(const RawPointerTransactionalMap&) = delete;

  bool containsKey(const K& key);
  std::unique_ptr<V> get(const K& key);
  int size();
  // The previous value.
  std::unique_ptr<V> put(const K& key, const V& value);
  void set(const K& key, const V& value);
  // The value already held (nothing stored then), or empty when the value was stored.
  std::unique_ptr<V> putIfAbsent(const K& key, const V& value);
  // The previous value; empty (nothing stored) when the key was absent.
  std::unique_ptr<V> replace(const K& key, const V& value);
  bool replace(const K& key, const V& oldValue, const V& newValue);
  // The removed value.
  std::unique_ptr<V> remove(const K& key);
  bool remove(const K& key, const V& value);
  void deleteEntry(const K& key);
  std::unique_ptr<DataArray<K> > keySet();
  // `predicate` is borrowed for the call.
  std::unique_ptr<DataArray<K> > keySet(const query::Predicate& predicate);
  std::unique_ptr<DataArray<V> > values();
  std::unique_ptr<DataArray<V> > values(const query::Predicate& predicate);

 private:
  std::unique_ptr<V> toValue(const std::unique_ptr<serialization::pimpl::Data>& data);

  TransactionalMap<K, V>& map_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerTransactionalMap-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALMAP_H_
