// Template definitions of TransactionalQueue.
#ifndef KORVANE_CLIENT_TRANSACTIONALQUEUE_INL_H_
#define KORVANE_CLIENT_TRANSACTIONALQUEUE_INL_H_

#include <memory>

namespace korvane {
namespace client {

// Typed offers and polls are reduced to one form each that takes a time-out, and those two
// exchange Data blobs with proxy::TransactionalQueueImpl. The short forms only supply a time-out
// of 0.
template <typename E>
TransactionalQueue<E>::TransactionalQueue(const std::string& name, txn::TransactionProxy* transaction)
    : proxy::TransactionalQueueImpl(name, transaction) {}

template <typename E>
TransactionalQueue<E>::~TransactionalQueue() {}

template <typename E>
bool TransactionalQueue<E>::offer(const E& item) {
  return offer(item, 0);
}

template <typename E>
bool TransactionalQueue<E>::offer(const E& item, long timeoutInMillis) {
  // Qualified because the typed offer hides the base's; the time-out passes through unchanged, in
  // milliseconds.
  return proxy::TransactionalQueueImpl::offer(toData(item), timeoutInMillis);
}

template <typename E>
boost::shared_ptr<E> TransactionalQueue<E>::poll() {
  return poll(0);
}

template <typename E>
boost::shared_ptr<E> TransactionalQueue<E>::poll(long timeoutInMillis) {
  // The wait takes place inside pollData, before toShared converts its result.
  return toShared<E>(pollData(timeoutInMillis));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONALQUEUE_INL_H_
