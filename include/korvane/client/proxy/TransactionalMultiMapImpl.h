// TransactionalMultiMapImpl: the untyped proxy of a distributed multimap inside a transaction; works on
// serialized keys and values.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALMULTIMAPIMPL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALMULTIMAPIMPL_H_

#include <string>
#include <vector>

#include "korvane/client/proxy/TransactionalObject.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// Service "kv:impl:multiMapService". Each operation is one request over the transaction's connection (see
// TransactionalObject); lists come back owned by the caller, in the member's order.
class TransactionalMultiMapImpl : public TransactionalObject {
 public:
  // `transaction` is borrowed (see TransactionalObject).
  TransactionalMultiMapImpl(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalMultiMapImpl() override;

  // True when the value was added (false when the key already had it).
  bool put(const serialization::pimpl::Data& key, const serialization::pimpl::Data& value);
  // The key's values; empty when it has none.
  std::vector<serialization::pimpl::Data> getData(const serialization::pimpl::Data& key);
  // Removes the key; the values it had.
  std::vector<serialization::pimpl::Data> removeData(const serialization::pimpl::Data& key);
  // True when that one value was removed from the key.
  bool remove(const serialization::pimpl::Data& key, const serialization::pimpl::Data& value);
  int valueCount(const serialization::pimpl::Data& key);
  // The number of key-value pairs.
  int size();
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALMULTIMAPIMPL_H_
