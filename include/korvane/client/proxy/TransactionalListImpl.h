// TransactionalListImpl: the untyped proxy of a distributed list inside a transaction; works on
// serialized items.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALLISTIMPL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALLISTIMPL_H_

#include <string>

#include "korvane/client/proxy/TransactionalObject.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// Service "kv:impl:listService". Each operation is one request over the transaction's connection (see
// TransactionalObject) and returns the member's answer unchanged; nothing is cached or checked locally.
class TransactionalListImpl : public TransactionalObject {
 public:
  // `transaction` is borrowed (see TransactionalObject).
  TransactionalListImpl(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalListImpl() override;

  bool add(const serialization::pimpl::Data& e);
  bool remove(const serialization::pimpl::Data& e);
  int size();
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALLISTIMPL_H_
