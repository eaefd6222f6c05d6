// Template definitions of IQueue.
#ifndef KORVANE_CLIENT_IQUEUE_INL_H_
#define KORVANE_CLIENT_IQUEUE_INL_H_

#include <limits>
#include <memory>

#include "korvane/client/impl/ItemEventHandler.h"
#include "korvane/client/protocol/codec/QueueAddListenerCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Turns typed items into serialized data, lets the IQueueImpl base send the request, and turns the
// answer back into objects of E. Arguments pass through toData or toDataList before the base call;
// answers pass through toShared for a single item or toObjects for a list. put, take and the
// one-argument offer differ from the timed calls only in fixing the time-out.
template <typename E>
IQueue<E>::IQueue(const std::string& instanceName, spi::ClientContext* context)
    : proxy::IQueueImpl(instanceName, context) {}

template <typename E>
IQueue<E>::~IQueue() {}

template <typename E>
bool IQueue<E>::offer(const E& element) {
  return offer(element, 0);
}

template <typename E>
bool IQueue<E>::offer(const E& element, long timeoutInMillis) {
  // The base must be named: this class's own offer hides the inherited one, so an unqualified call
  // would look for an overload taking E, not the serialized form.
  return proxy::IQueueImpl::offer(toData(element), timeoutInMillis);
}

template <typename E>
void IQueue<E>::put(const E& element) {
  proxy::IQueueImpl::offer(toData(element), -1);
}

template <typename E>
boost::shared_ptr<E> IQueue<E>::poll(long timeoutInMillis) {
  return toShared<E>(pollData(timeoutInMillis));
}

template <typename E>
boost::shared_ptr<E> IQueue<E>::take() {
  return poll(-1);
}

template <typename E>
boost::shared_ptr<E> IQueue<E>::peek() {
  return toShared<E>(peekData());
}

template <typename E>
bool IQueue<E>::contains(const E& element) {
  return proxy::IQueueImpl::contains(toData(element));
}

template <typename E>
bool IQueue<E>::containsAll(const std::vector<E>& elements) {
  return proxy::IQueueImpl::containsAll(toDataList(elements));
}

template <typename E>
bool IQueue<E>::remove(const E& element) {
  return proxy::IQueueImpl::remove(toData(element));
}

template <typename E>
bool IQueue<E>::addAll(const std::vector<E>& elements) {
  return proxy::IQueueImpl::addAll(toDataList(elements));
}

template <typename E>
bool IQueue<E>::removeAll(const std::vector<E>& elements) {
  return proxy::IQueueImpl::removeAll(toDataList(elements));
}

template <typename E>
bool IQueue<E>::retainAll(const std::vector<E>& elements) {
  return proxy::IQueueImpl::retainAll(toDataList(elements));
}

template <typename E>
std::vector<E> IQueue<E>::toArray() {
  return toObjects<E>(toArrayData());
}

template <typename E>
size_t IQueue<E>::drainTo(std::vector<E>& elements) {
  // The largest int, not the largest unsigned int, so the limit stays positive if it is handled as
  // a signed int.
  return drainTo(elements, static_cast<unsigned int>(std::numeric_limits<int>::max()));
}

template <typename E>
size_t IQueue<E>::drainTo(std::vector<E>& elements, unsigned int maxElements) {
  // Conversion finishes before `elements` is touched, so a failure there leaves the caller's
  // vector as it was. The separate vector also gives the count: with 2 items already in `elements`
  // and 3 drained, it ends with 5 and the result is 3.
  std::vector<E> drained = toObjects<E>(drainToData(maxElements));
  elements.insert(elements.end(), drained.begin(), drained.end());
  return drained.size();
}

template <typename E>
std::string IQueue<E>::addItemListener(ItemListener<E>& listener, bool includeValue) {
  spi::ClientContext& context = getContext();
  typedef impl::ItemEventHandler<E, protocol::codec::QueueAddListenerCodec::AbstractEventHandler> Handler;
  // The handler keeps working after this call returns, so it is on the heap; it gets the same
  // includeValue as the registration below, so both agree on whether events carry items.
  Handler* handler = new Handler(getName(), context.getClusterService(), context.getSerializationService(),
                                 listener, includeValue);
  return proxy::IQueueImpl::addItemListener(handler, includeValue);
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IQUEUE_INL_H_
