// Template definitions of TransactionalMap.
#ifndef KORVANE_CLIENT_TRANSACTIONALMAP_INL_H_
#define KORVANE_CLIENT_TRANSACTIONALMAP_INL_H_

#include <memory>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {

// Typed map operations run here by turning keys and values into Data blobs with toData and passing
// them to the untyped proxy::TransactionalMapImpl base. Replies take one of three routes back: a
// bool is returned as it comes, a single blob goes through toShared, and a list of blobs goes
// through toObjects. No state is added at this level; the name and the transaction pointer go
// straight to the base constructor.
template <typename K, typename V>
TransactionalMap<K, V>::TransactionalMap(const std::string& name, txn::TransactionProxy* transaction)
    : proxy::TransactionalMapImpl(name, transaction) {}

template <typename K, typename V>
TransactionalMap<K, V>::~TransactionalMap() {}

template <typename K, typename V>
bool TransactionalMap<K, V>::containsKey(const K& key) {
  // The qualifier is needed because this class's containsKey(const K&) hides the base function of
  // the same name, so an unqualified call would look up the typed one again.
  return proxy::TransactionalMapImpl::containsKey(toData(key));
}

template <typename K, typename V>
boost::shared_ptr<V> TransactionalMap<K, V>::get(const K& key) {
  return toShared<V>(getData(toData(key)));
}

template <typename K, typename V>
boost::shared_ptr<V> TransactionalMap<K, V>::put(const K& key, const V& value) {
  // The value is serialized before the key, yet putData takes the key first. Both are plain Data,
  // so the compiler would not notice if they were swapped.
  serialization::pimpl::Data valueData = toData(value);
  serialization::pimpl::Data keyData = toData(key);
  return toShared<V>(putData(keyData, valueData));
}

template <typename K, typename V>
void TransactionalMap<K, V>::set(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  proxy::TransactionalMapImpl::set(toData(key), valueData);
}

template <typename K, typename V>
boost::shared_ptr<V> TransactionalMap<K, V>::putIfAbsent(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  return toShared<V>(putIfAbsentData(toData(key), valueData));
}

template <typename K, typename V>
boost::shared_ptr<V> TransactionalMap<K, V>::replace(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  return toShared<V>(replaceData(toData(key), valueData));
}

template <typename K, typename V>
bool TransactionalMap<K, V>::replace(const K& key, const V& oldValue, const V& newValue) {
  serialization::pimpl::Data oldData = toData(oldValue);
  serialization::pimpl::Data newData = toData(newValue);
  // Neither value is compared here; both travel as blobs. The order is key, expected value, new
  // value: replace(k, 5, 7) passes 5 as the value to match and 7 as its successor.
  return proxy::TransactionalMapImpl::replace(toData(key), oldData, newData);
}

template <typename K, typename V>
boost::shared_ptr<V> TransactionalMap<K, V>::remove(const K& key) {
  return toShared<V>(removeData(toData(key)));
}

template <typename K, typename V>
bool TransactionalMap<K, V>::remove(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  // Unlike remove(key), this form returns the base's bool, so no value is deserialized.
  return proxy::TransactionalMapImpl::remove(toData(key), valueData);
}

template <typename K, typename V>
void TransactionalMap<K, V>::deleteEntry(const K& key) {
  proxy::TransactionalMapImpl::deleteEntry(toData(key));
}

template <typename K, typename V>
std::vector<K> TransactionalMap<K, V>::keySet() {
  return this->template toObjects<K>(keySetData());
}

template <typename K, typename V>
std::vector<K> TransactionalMap<K, V>::keySet(const query::Predicate& predicate) {
  // Only the address of the predicate is passed on, so a temporary argument works: it lives until
  // the caller's full expression ends, after this call has returned.
  return this->template toObjects<K>(keySetData(&predicate));
}

template <typename K, typename V>
std::vector<V> TransactionalMap<K, V>::values() {
  return this->template toObjects<V>(valuesData());
}

template <typename K, typename V>
std::vector<V> TransactionalMap<K, V>::values(const query::Predicate& predicate) {
  return this->template toObjects<V>(valuesData(&predicate));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONALMAP_INL_H_
