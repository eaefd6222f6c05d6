// RawPointerTransactionalQueue<E>: a transactional queue front end that hands items out as owned pointers.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_H_

#include <memory>

#include "korvane/client/TransactionalQueue.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Wraps a TransactionalQueue by reference (borrowed: the queue, and so its transaction context, must
// outlive the adaptor) with the serialization service of its transaction, taken at construction. Items
// taken are new objects owned by the caller, empty when none came. Time-outs are milliseconds.
template <typename E>
class RawPointerTransactionalQueue {
 public:
  explicit RawPointerTransactionalQueue(TransactionalQueue<E>& queue);

  RawPointerTransactionalQueue(const RawPointerTransactionalQueue&) = delete;
  RawPointerTransactionalQueue& operator=(const RawPointerTransactionalQueue&) = delete;

  // TransactionalQueue::offer (time-out 0): true when the item was added.
  bool offer(const E& item);
  bool offer(const E& item, long timeoutInMillis);
  // The head item taken without waiting.
  std::unique_ptr<E> poll();
  std::unique_ptr<E> poll(long timeoutInMillis);
  int size();

 private:
  TransactionalQueue<E>& queue_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerTransactionalQueue-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_H_
