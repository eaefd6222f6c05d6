// TransactionalMapImpl: the untyped proxy of a distributed map inside a transaction; works on serialized
// keys and values.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALMAPIMPL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALMAPIMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/proxy/TransactionalObject.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace serialization {
class IdentifiedDataSerializable;
}

namespace proxy {

// Service "kv:impl:mapService". The member holds every change under the transaction id until the commit or
// rollback. Each operation is one request over the transaction's connection (see TransactionalObject);
// results are owned by the caller, nullable values as empty pointers when the member had none, lists in
// the member's order.
class TransactionalMapImpl : public TransactionalObject {
 public:
  // `transaction` is borrowed (see TransactionalObject).
  TransactionalMapImpl(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalMapImpl() override;

  bool containsKey(const serialization::pimpl::Data& key);
  std::unique_ptr<serialization::pimpl::Data> getData(const serialization::pimpl::Data& key);
  int size();
  // The previous value. The entry gets no time-to-live of its own.
  std::unique_ptr<serialization::pimpl::Data> putData(const serialization::pimpl::Data& key,
                                                      const serialization::pimpl::Data& value);
  // As putData, without an answer.
  void set(const serialization::pimpl::Data& key, const serialization::pimpl::Data& value);
  // The value already held under the key (then nothing is stored), or none when the value was stored.
  std::unique_ptr<serialization::pimpl::Data> putIfAbsentData(const serialization::pimpl::Data& key,
                                                              const serialization::pimpl::Data& value);
  // The previous value; none (and nothing stored) when the key was absent.
  std::unique_ptr<serialization::pimpl::Data> replaceData(const serialization::pimpl::Data& key,
                                                          const serialization::pimpl::Data& value);
  // True when the key held oldValue and now holds newValue.
  bool replace(const serialization::pimpl::Data& key, const serialization::pimpl::Data& oldValue,
               const serialization::pimpl::Data& newValue);
  // The removed value.
  std::unique_ptr<serialization::pimpl::Data> removeData(const serialization::pimpl::Data& key);
  // True when the key held the value and was removed.
  bool remove(const serialization::pimpl::Data& key, const serialization::pimpl::Data& value);
  // As removeData, without an answer.
  void deleteEntry(const serialization::pimpl::Data& key);
  std::vector<serialization::pimpl::Data> keySetData();
  // The keys of the entries that match `predicate` (borrowed; null sends the null blob and still uses the
  // query request).
  std::vector<serialization::pimpl::Data> keySetData(
      const serialization::IdentifiedDataSerializable* predicate);
  std::vector<serialization::pimpl::Data> valuesData();
  std::vector<serialization::pimpl::Data> valuesData(
      const serialization::IdentifiedDataSerializable* predicate);

  // The time-to-live a put sends: none of its own (-1). The transaction's time-out is not a lifetime of
  // the entries written in it.
  static constexpr int64_t kNoTimeToLive = -1;

 private:
  serialization::pimpl::Data toPredicateData(const serialization::IdentifiedDataSerializable* predicate);
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALMAPIMPL_H_
