// TransactionalSetImpl: the untyped proxy of a distributed set inside a transaction; works on
// serialized items.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALSETIMPL_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALSETIMPL_H_

#include <string>

#include "korvane/client/proxy/TransactionalObject.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// Service "kv:impl:setService". Each operation is one request over the transaction's connection (see
// TransactionalObject) and returns the member's answer unchanged; nothing is cached or checked locally.
class TransactionalSetImpl : public TransactionalObject {
 public:
  // `transaction` is borrowed (see TransactionalObject).
  TransactionalSetImpl(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalSetImpl() override;

  bool add(const serialization::pimpl::Data& e);
  bool remove(const serialization::pimpl::Data& e);
  int size();
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALSETIMPL_H_
