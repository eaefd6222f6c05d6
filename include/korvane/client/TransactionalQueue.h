// TransactionalQueue<E>: the typed front end of a distributed queue inside a transaction.
#ifndef KORVANE_CLIENT_TRANSACTIONALQUEUE_H_
#define KORVANE_CLIENT_TRANSACTIONALQUEUE_H_

#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/proxy/TransactionalQueueImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename E>
class RawPointerTransactionalQueue;
}

// A plain value handed out by TransactionContext::getQueue (sends nothing); it must not outlive that
// context. E is a type the transaction's serialization service writes and reads. Time-outs are milliseconds
// that the member waits at most; every call blocks until the member answers (see
// proxy::TransactionalObject; threads and failures: TransactionContext.h). size() is the base's.
template <typename E>
class TransactionalQueue : public proxy::TransactionalQueueImpl {
 public:
  TransactionalQueue(const std::string& name, txn::TransactionProxy* transaction);
  ~TransactionalQueue() override;

  // Offers without waiting (time-out 0); true when the item was added.
  bool offer(const E& item);
  bool offer(const E& item, long timeoutInMillis);
  // The head item, owned by the caller, taken without waiting; empty when the queue had none.
  boost::shared_ptr<E> poll();
  // The same, waiting up to the time-out for an item.
  boost::shared_ptr<E> poll(long timeoutInMillis);

 private:
  friend class adaptor::RawPointerTransactionalQueue<E>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/TransactionalQueue-inl.h"

#endif  // KORVANE_CLIENT_TRANSACTIONALQUEUE_H_
