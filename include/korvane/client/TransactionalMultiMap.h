// TransactionalMultiMap<K,V>: the typed front end of a distributed multimap inside a transaction.
#ifndef KORVANE_CLIENT_TRANSACTIONALMULTIMAP_H_
#define KORVANE_CLIENT_TRANSACTIONALMULTIMAP_H_

#include <string>
#include <vector>

#include "korvane/client/proxy/TransactionalMultiMapImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename K, typename V>
class RawPointerTransactionalMultiMap;
}

// A plain value handed out by TransactionContext::getMultiMap (sends nothing); it must not outlive that
// context. K and V are types the transaction's serialization service writes and reads (V default-
// constructible and copyable). Lists come back as vectors of copies in the member's order; every call blocks
// until the member answers (see proxy::TransactionalObject; threads and failures: TransactionContext.h).
// size() is the base's.
template <typename K, typename V>
class TransactionalMultiMap : public proxy::TransactionalMultiMapImpl {
 public:
  TransactionalMultiMap(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalMultiMap() override;

  // True when the value was added (false when the key already had it).
  bool put(const K& key, const V& value);
  // The key's values; empty when it has none.
  std::vector<V> get(const K& key);
  // Removes the key; the values it had.
  std::vector<V> remove(const K& key);
  // True when that one value was removed.
  bool remove(const K& key, const V& value);
  int valueCount(const K& key);

 private:
  friend class adaptor::RawPointerTransactionalMultiMap<K, V>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/TransactionalMultiMap-inl.h"

#endif  // KORVANE_CLIENT_TRANSACTIONALMULTIMAP_H_
