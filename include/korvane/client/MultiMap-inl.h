// Template definitions of MultiMap; included by MultiMap.h only.
#ifndef KORVANE_CLIENT_MULTIMAP_INL_H_
#define KORVANE_CLIENT_MULTIMAP_INL_H_

#include <memory>

#include "korvane/client/impl/EntryEventHandler.h"
#include "korvane/client/protocol/codec/MultiMapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MultiMapAddEntryListenerToKeyCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Puts types on the untyped multimap proxy it derives from. Keys and values are turned into
// serialized Data on the calling thread, the base class makes the request, and any Data it returns
// is deserialized into K and V before the call returns. No state is added here, so locking and
// registration rest with the base. Calls to a base method of the same name are qualified, because
// the typed overloads hide it.
template <typename K, typename V>
MultiMap<K, V>::MultiMap(const std::string& instanceName, spi::ClientContext* context)
    : proxy::MultiMapImpl(instanceName, context) {}

template <typename K, typename V>
MultiMap<K, V>::~MultiMap() {}

template <typename K, typename V>
bool MultiMap<K, V>::put(const K& key, const V& value) {
  // Both are serialized before the base is called, so an exception from either conversion leaves
  // the multimap unchanged.
  serialization::pimpl::Data valueData = toData(value);
  serialization::pimpl::Data keyData = toData(key);
  return proxy::MultiMapImpl::put(keyData, valueData);
}

template <typename K, typename V>
std::vector<V> MultiMap<K, V>::get(const K& key) {
  return toObjects<V>(getData(toData(key)));
}

template <typename K, typename V>
bool MultiMap<K, V>::remove(const K& key, const V& value) {
  return proxy::MultiMapImpl::remove(toData(key), toData(value));
}

// Unlike the overload with a value, this one takes every value of the key and goes through
// removeData, which returns them serialized.
template <typename K, typename V>
std::vector<V> MultiMap<K, V>::remove(const K& key) {
  return toObjects<V>(removeData(toData(key)));
}

template <typename K, typename V>
std::vector<K> MultiMap<K, V>::keySet() {
  return toObjects<K>(keySetData());
}

template <typename K, typename V>
std::vector<V> MultiMap<K, V>::values() {
  return toObjects<V>(valuesData());
}

// Each pair is deserialized on its own, so a key with three values is converted three times and
// gives three separate copies of K.
template <typename K, typename V>
std::vector<std::pair<K, V> > MultiMap<K, V>::entrySet() {
  return toEntries<K, V>(entrySetData());
}

template <typename K, typename V>
bool MultiMap<K, V>::containsKey(const K& key) {
  return proxy::MultiMapImpl::containsKey(toData(key));
}

template <typename K, typename V>
bool MultiMap<K, V>::containsValue(const V& value) {
  return proxy::MultiMapImpl::containsValue(toData(value));
}

template <typename K, typename V>
bool MultiMap<K, V>::containsEntry(const K& key, const V& value) {
  return proxy::MultiMapImpl::containsEntry(toData(key), toData(value));
}

template <typename K, typename V>
int MultiMap<K, V>::valueCount(const K& key) {
  return proxy::MultiMapImpl::valueCount(toData(key));
}

template <typename K, typename V>
void MultiMap<K, V>::lock(const K& key) {
  proxy::MultiMapImpl::lock(toData(key));
}

// A lease of 5000 ends the hold after five seconds even if unlock is never called.
template <typename K, typename V>
void MultiMap<K, V>::lock(const K& key, long leaseTime) {
  proxy::MultiMapImpl::lock(toData(key), leaseTime);
}

template <typename K, typename V>
bool MultiMap<K, V>::isLocked(const K& key) {
  return proxy::MultiMapImpl::isLocked(toData(key));
}

template <typename K, typename V>
bool MultiMap<K, V>::tryLock(const K& key) {
  return proxy::MultiMapImpl::tryLock(toData(key));
}

template <typename K, typename V>
bool MultiMap<K, V>::tryLock(const K& key, long timeout) {
  return proxy::MultiMapImpl::tryLock(toData(key), timeout);
}

template <typename K, typename V>
void MultiMap<K, V>::unlock(const K& key) {
  proxy::MultiMapImpl::unlock(toData(key));
}

template <typename K, typename V>
void MultiMap<K, V>::forceUnlock(const K& key) {
  proxy::MultiMapImpl::forceUnlock(toData(key));
}

template <typename K, typename V>
std::string MultiMap<K, V>::addEntryListener(EntryListener<K, V>& listener, bool includeValue) {
  spi::ClientContext& context = getContext();
  // The handler is handed over as a raw pointer and not kept here. It refers to the caller's
  // listener, and its template argument ties it to the events of this codec. includeValue goes to
  // both the handler and the request, and the two must agree on whether events carry values.
  return proxy::MultiMapImpl::addEntryListener(
      new impl::EntryEventHandler<K, V, protocol::codec::MultiMapAddEntryListenerCodec::AbstractEventHandler>(
          getName(), context.getClusterService(), context.getSerializationService(), listener, includeValue),
      includeValue);
}

template <typename K, typename V>
std::string MultiMap<K, V>::addEntryListener(EntryListener<K, V>& listener, const K& key, bool includeValue) {
  spi::ClientContext& context = getContext();
  // The key is serialized into a local before the handler is allocated. Inside the argument list
  // the conversion could run after the new expression, and an exception from it would then leak
  // the handler.
  serialization::pimpl::Data keyData = toData(key);
  return proxy::MultiMapImpl::addEntryListener(
      new impl::EntryEventHandler<K, V,
                                  protocol::codec::MultiMapAddEntryListenerToKeyCodec::AbstractEventHandler>(
          getName(), context.getClusterService(), context.getSerializationService(), listener, includeValue),
      std::move(keyData), includeValue);
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MULTIMAP_INL_H_
