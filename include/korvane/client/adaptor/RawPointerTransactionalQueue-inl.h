// Template definitions of RawPointerTransactionalQueue.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_INL_H_

#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace adaptor {

// Offers and the size are forwarded to the wrapped queue, while both polls end in the timed one,
// which takes the raw item and deserializes it before returning, so a caller never holds a blob.
template <typename E>
RawPointerTransactionalQueue<E>::RawPointerTransactionalQueue(TransactionalQueue<E>& queue)
    : queue_(queue), serializationService_(queue.getTransaction().getSerializationService()) {}

template <typename E>
bool RawPointerTransactionalQueue<E>::offer(const E& item) {
  return queue_.offer(item);
}

template <typename E>
bool RawPointerTransactionalQueue<E>::offer(const E& item, long timeoutInMillis) {
  return queue_.offer(item, timeoutInMillis);
}

template <typename E>
std::unique_ptr<E> RawPointerTransactionalQueue<E>::poll() {
  // A time-out of 0 makes the timed overload return without waiting, so the empty case is handled
  // in one place.
  return poll(0);
}

template <typename E>
std::unique_ptr<E> RawPointerTransactionalQueue<E>::poll(long timeoutInMillis) {
  std::unique_ptr<serialization::pimpl::Data> item = queue_.pollData(timeoutInMillis);
  // This test has to come before the dereference below; a caller sees an empty pointer, not a
  // default-built E, when no item came.
  if (!item) return std::unique_ptr<E>();
  return serializationService_.toObject<E>(*item);
}

template <typename E>
int RawPointerTransactionalQueue<E>::size() {
  return queue_.size();
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERTRANSACTIONALQUEUE_INL_H_
