// Template definitions of TransactionalSet.
#ifndef KORVANE_CLIENT_TRANSACTIONALSET_INL_H_
#define KORVANE_CLIENT_TRANSACTIONALSET_INL_H_

namespace korvane {
namespace client {

// Elements are serialized with toData and handed to the untyped proxy::TransactionalSetImpl, whose
// bool answer is returned unchanged; nothing is ever deserialized here.
template <typename E>
TransactionalSet<E>::TransactionalSet(const std::string& name, txn::TransactionProxy* transaction)
    : proxy::TransactionalSetImpl(name, transaction) {}

template <typename E>
TransactionalSet<E>::~TransactionalSet() {}

template <typename E>
bool TransactionalSet<E>::add(const E& e) {
  // The qualifier reaches the base's add, which this class's typed add hides; remove below needs
  // it too.
  return proxy::TransactionalSetImpl::add(toData(e));
}

template <typename E>
bool TransactionalSet<E>::remove(const E& e) {
  return proxy::TransactionalSetImpl::remove(toData(e));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONALSET_INL_H_
