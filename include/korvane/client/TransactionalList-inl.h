// Template definitions of TransactionalList.
#ifndef KORVANE_CLIENT_TRANSACTIONALLIST_INL_H_
#define KORVANE_CLIENT_TRANSACTIONALLIST_INL_H_

namespace korvane {
namespace client {

// Turns typed list calls into calls on serialized data: each element is converted with the
// inherited toData and passed to TransactionalListImpl, whose answer is returned unchanged.
template <typename E>
TransactionalList<E>::TransactionalList(const std::string& name, txn::TransactionProxy* transaction)
    : proxy::TransactionalListImpl(name, transaction) {}

template <typename E>
TransactionalList<E>::~TransactionalList() {}

template <typename E>
bool TransactionalList<E>::add(const E& e) {
  // The base must be named, because this class's own add hides the one taking serialized data.
  return proxy::TransactionalListImpl::add(toData(e));
}

template <typename E>
bool TransactionalList<E>::remove(const E& e) {
  return proxy::TransactionalListImpl::remove(toData(e));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONALLIST_INL_H_
