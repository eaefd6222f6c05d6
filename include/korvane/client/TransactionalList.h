// TransactionalList<E>: the typed front end of a distributed list inside a transaction.
#ifndef KORVANE_CLIENT_TRANSACTIONALLIST_H_
#define KORVANE_CLIENT_TRANSACTIONALLIST_H_

#include <string>

#include "korvane/client/proxy/TransactionalListImpl.h"

namespace korvane {
namespace client {

// A plain value handed out by TransactionContext::getList (sends nothing); it must not outlive that context.
// E is a type the transaction's serialization service writes. Every call blocks until the member answers
// and returns its answer (see proxy::TransactionalObject; threads and failures: TransactionContext.h).
// size() is the base's.
template <typename E>
class TransactionalList : public proxy::TransactionalListImpl {
 public:
  TransactionalList(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalList() override;

  bool add(const E& e);
  bool remove(const E& e);
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/TransactionalList-inl.h"

#endif  // KORVANE_CLIENT_TRANSACTIONALLIST_H_
