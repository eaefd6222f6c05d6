// Template definitions of IList.
#ifndef KORVANE_CLIENT_ILIST_INL_H_
#define KORVANE_CLIENT_ILIST_INL_H_

#include <memory>

#include "korvane/client/impl/ItemEventHandler.h"
#include "korvane/client/protocol/codec/ListAddListenerCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Puts typed items in front of a base that works on serialized blobs. Arguments pass through
// toData, or toDataList for a vector, then go to the IListImpl operation, and answers that carry
// items come back through toShared or toObjects. The front end adds no state or index check here,
// so a call's outcome is decided by the base. Listener registration is the exception in shape: it
// wraps the typed listener in a handler that the base can register.
template <typename E>
IList<E>::IList(const std::string& instanceName, spi::ClientContext* context)
    : proxy::IListImpl(instanceName, context) {}

template <typename E>
IList<E>::~IList() {}

// The qualified call names the base's blob form outright; the class also brings that form in with
// a using declaration, so both sets of overloads share one name.
template <typename E>
bool IList<E>::add(const E& element) {
  return proxy::IListImpl::add(toData(element));
}

template <typename E>
void IList<E>::add(int index, const E& element) {
  proxy::IListImpl::add(index, toData(element));
}

template <typename E>
boost::shared_ptr<E> IList<E>::get(int index) {
  return toShared<E>(getData(index));
}

template <typename E>
boost::shared_ptr<E> IList<E>::set(int index, const E& element) {
  return toShared<E>(setData(index, toData(element)));
}

template <typename E>
bool IList<E>::remove(const E& element) {
  return proxy::IListImpl::remove(toData(element));
}

template <typename E>
bool IList<E>::contains(const E& element) {
  return proxy::IListImpl::contains(toData(element));
}

// The class has no using declaration for the bulk forms, so the typed name hides the base's one
// and the qualification is needed to reach it.
template <typename E>
bool IList<E>::containsAll(const std::vector<E>& elements) {
  return proxy::IListImpl::containsAll(toDataList(elements));
}

template <typename E>
int IList<E>::indexOf(const E& element) {
  return proxy::IListImpl::indexOf(toData(element));
}

template <typename E>
int IList<E>::lastIndexOf(const E& element) {
  return proxy::IListImpl::lastIndexOf(toData(element));
}

template <typename E>
bool IList<E>::addAll(const std::vector<E>& elements) {
  return proxy::IListImpl::addAll(toDataList(elements));
}

template <typename E>
bool IList<E>::addAll(int index, const std::vector<E>& elements) {
  return proxy::IListImpl::addAll(index, toDataList(elements));
}

template <typename E>
bool IList<E>::removeAll(const std::vector<E>& elements) {
  return proxy::IListImpl::removeAll(toDataList(elements));
}

template <typename E>
bool IList<E>::retainAll(const std::vector<E>& elements) {
  return proxy::IListImpl::retainAll(toDataList(elements));
}

// For a list a, b, c, d the call subList(1, 3) yields copies of b and c.
template <typename E>
std::vector<E> IList<E>::subList(int fromIndex, int toIndex) {
  return toObjects<E>(subListData(fromIndex, toIndex));
}

template <typename E>
std::vector<E> IList<E>::toArray() {
  return toObjects<E>(toArrayData());
}

template <typename E>
std::string IList<E>::addItemListener(ItemListener<E>& listener, bool includeValue) {
  spi::ClientContext& context = getContext();
  typedef impl::ItemEventHandler<E, protocol::codec::ListAddListenerCodec::AbstractEventHandler> Handler;
  // The handler is tied to the list codec's event base and gets the services by way of this
  // proxy's context. It is created with new and not deleted here; the base receives the raw
  // pointer. The same includeValue goes to the handler and to the registration, and the two must
  // agree.
  Handler* handler = new Handler(getName(), context.getClusterService(), context.getSerializationService(),
                                 listener, includeValue);
  return proxy::IListImpl::addItemListener(handler, includeValue);
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ILIST_INL_H_
