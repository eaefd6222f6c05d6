// TransactionalMap<K,V>: the typed front end of a distributed map inside a transaction; serializes keys,
// values and predicates and deserializes the answers with the transaction's serialization service.
#ifndef KORVANE_CLIENT_TRANSACTIONALMAP_H_
#define KORVANE_CLIENT_TRANSACTIONALMAP_H_

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/proxy/TransactionalMapImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename K, typename V>
class RawPointerTransactionalMap;
}
namespace query {
class Predicate;
}

// A plain value handed out by TransactionContext::getMap (sends nothing); it must not outlive that context.
// K and V are types the serialization service writes and reads (V default-constructible and copyable for
// the list results). Single values come back as shared pointers owned by the caller, empty when the member
// had none; lists as vectors of copies in the member's order. Every call blocks until the member answers
// and reaches the member under the transaction (see proxy::TransactionalObject; threads and failures:
// TransactionContext.h); the untyped operations stay reachable through the base.
template <typename K, typename V>
class TransactionalMap : public proxy::TransactionalMapImpl {
 public:
  TransactionalMap(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalMap() override;

  bool containsKey(const K& key);
  boost::shared_ptr<V> get(const K& key);
  // The previous value.
  boost::shared_ptr<V> put(const K& key, const V& value);
  void set(const K& key, const V& value);
  // The value already held (nothing stored then), or empty when the value was stored.
  boost::shared_ptr<V> putIfAbsent(const K& key, const V& value);
  // The previous value; empty (nothing stored) when the key was absent.
  boost::shared_ptr<V> replace(const K& key, const V& value);
  bool replace(const K& key, const V& oldValue, const V& newValue);
  // The removed value.
  boost::shared_ptr<V> remove(const K& key);
  bool remove(const K& key, const V& value);
  void deleteEntry(const K& key);
  std::vector<K> keySet();
  // `predicate` is borrowed for the call.
  std::vector<K> keySet(const query::Predicate& predicate);
  std::vector<V> values();
  std::vector<V> values(const query::Predicate& predicate);

 private:
  friend class adaptor::RawPointerTransactionalMap<K, V>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/TransactionalMap-inl.h"

#endif  // KORVANE_CLIENT_TRANSACTIONALMAP_H_
