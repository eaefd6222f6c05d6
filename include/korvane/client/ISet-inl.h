// Template definitions of ISet.
#ifndef KORVANE_CLIENT_ISET_INL_H_
#define KORVANE_CLIENT_ISET_INL_H_

#include <memory>

#include "korvane/client/impl/ItemEventHandler.h"
#include "korvane/client/protocol/codec/SetAddListenerCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Gives the untyped set operations of ISetImpl a typed surface. Each item or vector of items is
// serialized first, the base call of the same name does the work, and its bool answer is returned
// unchanged; only toArray has objects to deserialize. Listener registration instead wraps the
// application's listener in a handler that the base registers.
template <typename E>
ISet<E>::ISet(const std::string& instanceName, spi::ClientContext* context)
    : proxy::ISetImpl(instanceName, context) {}

template <typename E>
ISet<E>::~ISet() {}

template <typename E>
bool ISet<E>::add(const E& element) {
  // Qualified because this add hides the base's; the other forwarding calls name the base for the
  // same reason.
  return proxy::ISetImpl::add(toData(element));
}

template <typename E>
bool ISet<E>::remove(const E& element) {
  return proxy::ISetImpl::remove(toData(element));
}

template <typename E>
bool ISet<E>::contains(const E& element) {
  return proxy::ISetImpl::contains(toData(element));
}

template <typename E>
bool ISet<E>::containsAll(const std::vector<E>& elements) {
  return proxy::ISetImpl::containsAll(toDataList(elements));
}

template <typename E>
bool ISet<E>::addAll(const std::vector<E>& elements) {
  return proxy::ISetImpl::addAll(toDataList(elements));
}

template <typename E>
bool ISet<E>::removeAll(const std::vector<E>& elements) {
  return proxy::ISetImpl::removeAll(toDataList(elements));
}

template <typename E>
bool ISet<E>::retainAll(const std::vector<E>& elements) {
  return proxy::ISetImpl::retainAll(toDataList(elements));
}

template <typename E>
std::vector<E> ISet<E>::toArray() {
  return toObjects<E>(toArrayData());
}

template <typename E>
std::string ISet<E>::addItemListener(ItemListener<E>& listener, bool includeValue) {
  spi::ClientContext& context = getContext();
  typedef impl::ItemEventHandler<E, protocol::codec::SetAddListenerCodec::AbstractEventHandler> Handler;
  // Built from the codec's set-specific event handler type, so it fits only set registrations. It
  // is allocated here and handed to the base as a raw pointer, and must outlast this call because
  // events arrive later; includeValue has to match the value registered below.
  Handler* handler = new Handler(getName(), context.getClusterService(), context.getSerializationService(),
                                 listener, includeValue);
  return proxy::ISetImpl::addItemListener(handler, includeValue);
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ISET_INL_H_
