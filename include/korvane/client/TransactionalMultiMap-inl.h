// Template definitions of TransactionalMultiMap.
#ifndef KORVANE_CLIENT_TRANSACTIONALMULTIMAP_INL_H_
#define KORVANE_CLIENT_TRANSACTIONALMULTIMAP_INL_H_

namespace korvane {
namespace client {

// Typed multimap operations are converted to Data blobs and delegated to
// proxy::TransactionalMultiMapImpl, which holds the name and the transaction. Since a key can have
// several values, get and the one-argument remove turn a list of blobs into a vector with
// toObjects, while the other operations return the base's bool or int unchanged.
template <typename K, typename V>
TransactionalMultiMap<K, V>::TransactionalMultiMap(const std::string& name,
                                                   txn::TransactionProxy* transaction)
    : proxy::TransactionalMultiMapImpl(name, transaction) {}

template <typename K, typename V>
TransactionalMultiMap<K, V>::~TransactionalMultiMap() {}

template <typename K, typename V>
bool TransactionalMultiMap<K, V>::put(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  serialization::pimpl::Data keyData = toData(key);
  // Key first, then value; both have the same type, so a swap would still compile. The qualifier
  // selects the untyped put, which the typed put above hides.
  return proxy::TransactionalMultiMapImpl::put(keyData, valueData);
}

template <typename K, typename V>
std::vector<V> TransactionalMultiMap<K, V>::get(const K& key) {
  return toObjects<V>(getData(toData(key)));
}

template <typename K, typename V>
std::vector<V> TransactionalMultiMap<K, V>::remove(const K& key) {
  return toObjects<V>(removeData(toData(key)));
}

template <typename K, typename V>
bool TransactionalMultiMap<K, V>::remove(const K& key, const V& value) {
  serialization::pimpl::Data valueData = toData(value);
  // The pair form reports a bool, whereas remove(key) deserializes the whole list of removed
  // values.
  return proxy::TransactionalMultiMapImpl::remove(toData(key), valueData);
}

template <typename K, typename V>
int TransactionalMultiMap<K, V>::valueCount(const K& key) {
  return proxy::TransactionalMultiMapImpl::valueCount(toData(key));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONALMULTIMAP_INL_H_
