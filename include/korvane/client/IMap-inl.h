// Template definitions of IMap; included by IMap.h only.
#ifndef KORVANE_CLIENT_IMAP_INL_H_
#define KORVANE_CLIENT_IMAP_INL_H_

#include <memory>

#include "korvane/client/impl/EntryArrayImpl.h"
#include "korvane/client/impl/EntryEventHandler.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerToKeyCodec.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerWithPredicateCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Puts typed keys and values in front of a base that works on serialized blobs. Most operations
// serialize their arguments with toData, call the IMapImpl operation and, where a value comes
// back, deserialize it for the caller. Paging queries do more: they mark the predicate, fetch the
// entries, sort them locally, let updateAnchor choose the range of the page and copy that range
// out. Entry listeners are wrapped in a handler that carries the typed listener to the base.
template <typename K, typename V>
IMap<K, V>::IMap(const std::string& instanceName, spi::ClientContext* context)
    : proxy::IMapImpl(instanceName, context) {}

template <typename K, typename V>
bool IMap<K, V>::containsKey(const K& key) {
  return proxy::IMapImpl::containsKey(toData(key));
}

template <typename K, typename V>
bool IMap<K, V>::containsValue(const V& value) {
  return proxy::IMapImpl::containsValue(toData(value));
}

template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::get(const K& key) {
  return toShared<V>(getData(toData(key)));
}

// This form hands no time to live to the base, while the overload below forwards the caller's ttl
// unchanged.
template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::put(const K& key, const V& value) {
  return toShared<V>(putData(toData(key), toData(value)));
}

template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::put(const K& key, const V& value, long ttl) {
  return toShared<V>(putData(toData(key), toData(value), ttl));
}

template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::remove(const K& key) {
  return toShared<V>(removeData(toData(key)));
}

// Unlike the removal by key alone, this returns only the base's yes or no, so no value is
// deserialized.
template <typename K, typename V>
bool IMap<K, V>::remove(const K& key, const V& value) {
  return proxy::IMapImpl::remove(toData(key), toData(value));
}

// Returns nothing, so a caller who does not need the removed value is spared its deserialization.
template <typename K, typename V>
void IMap<K, V>::deleteEntry(const K& key) {
  proxy::IMapImpl::deleteEntry(toData(key));
}

template <typename K, typename V>
bool IMap<K, V>::tryRemove(const K& key, long timeout) {
  return proxy::IMapImpl::tryRemove(toData(key), timeout);
}

template <typename K, typename V>
bool IMap<K, V>::tryPut(const K& key, const V& value, long timeout) {
  return proxy::IMapImpl::tryPut(toData(key), toData(value), timeout);
}

template <typename K, typename V>
void IMap<K, V>::putTransient(const K& key, const V& value, long ttl) {
  proxy::IMapImpl::putTransient(toData(key), toData(value), ttl);
}

// Delegates with a ttl of -1, whereas set without a ttl passes 0; keep the two defaults apart when
// changing either.
template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::putIfAbsent(const K& key, const V& value) {
  return putIfAbsent(key, value, -1);
}

template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::putIfAbsent(const K& key, const V& value, long ttl) {
  return toShared<V>(putIfAbsentData(toData(key), toData(value), ttl));
}

// Both values are serialized and compared beyond this front end, so V's operator== plays no part
// here.
template <typename K, typename V>
bool IMap<K, V>::replace(const K& key, const V& oldValue, const V& newValue) {
  return proxy::IMapImpl::replace(toData(key), toData(oldValue), toData(newValue));
}

template <typename K, typename V>
boost::shared_ptr<V> IMap<K, V>::replace(const K& key, const V& value) {
  return toShared<V>(replaceData(toData(key), toData(value)));
}

// Shares the path of the timed form by passing a ttl of 0.
template <typename K, typename V>
void IMap<K, V>::set(const K& key, const V& value) {
  set(key, value, 0);
}

template <typename K, typename V>
void IMap<K, V>::set(const K& key, const V& value, long ttl) {
  proxy::IMapImpl::set(toData(key), toData(value), ttl);
}

template <typename K, typename V>
void IMap<K, V>::lock(const K& key) {
  proxy::IMapImpl::lock(toData(key));
}

template <typename K, typename V>
void IMap<K, V>::lock(const K& key, long leaseTime) {
  proxy::IMapImpl::lock(toData(key), leaseTime);
}

template <typename K, typename V>
bool IMap<K, V>::isLocked(const K& key) {
  return proxy::IMapImpl::isLocked(toData(key));
}

// Same as the timed form with a time-out of 0.
template <typename K, typename V>
bool IMap<K, V>::tryLock(const K& key) {
  return tryLock(key, 0);
}

template <typename K, typename V>
bool IMap<K, V>::tryLock(const K& key, long timeout) {
  return proxy::IMapImpl::tryLock(toData(key), timeout);
}

template <typename K, typename V>
void IMap<K, V>::unlock(const K& key) {
  proxy::IMapImpl::unlock(toData(key));
}

template <typename K, typename V>
void IMap<K, V>::forceUnlock(const K& key) {
  proxy::IMapImpl::forceUnlock(toData(key));
}

template <typename K, typename V>
bool IMap<K, V>::evict(const K& key) {
  return proxy::IMapImpl::evict(toData(key));
}

// The first template header belongs to the class and the second to the member. The interceptor is
// passed on as it is, with its own type, and is not serialized at this level.
template <typename K, typename V>
template <typename MapInterceptor>
std::string IMap<K, V>::addInterceptor(MapInterceptor& interceptor) {
  return proxy::IMapImpl::addInterceptor(interceptor);
}

// The handler is created with new and its raw pointer passed to the base; nothing here deletes it.
// The listener is held for later events, so it has to outlive this call.
template <typename K, typename V>
std::string IMap<K, V>::addEntryListener(EntryListener<K, V>& listener, bool includeValue) {
  spi::ClientContext& context = getContext();
  return proxy::IMapImpl::addEntryListener(
      new impl::EntryEventHandler<K, V, protocol::codec::MapAddEntryListenerCodec::AbstractEventHandler>(
          getName(), context.getClusterService(), context.getSerializationService(), listener, includeValue),
      includeValue);
}

// The handler's base class comes from the predicate codec here. Each of the three registrations
// uses the event base of its own codec, so the handler types are not interchangeable.
template <typename K, typename V>
std::string IMap<K, V>::addEntryListener(EntryListener<K, V>& listener, const query::Predicate& predicate,
                                         bool includeValue) {
  spi::ClientContext& context = getContext();
  return proxy::IMapImpl::addEntryListener(
      new impl::EntryEventHandler<
          K, V, protocol::codec::MapAddEntryListenerWithPredicateCodec::AbstractEventHandler>(
          getName(), context.getClusterService(), context.getSerializationService(), listener, includeValue),
      predicate, includeValue);
}

template <typename K, typename V>
std::string IMap<K, V>::addEntryListener(EntryListener<K, V>& listener, const K& key, bool includeValue) {
  spi::ClientContext& context = getContext();
  // Serialized in its own statement, before the handler exists: if toData throws, no handler has
  // been allocated yet. Inside the argument list the order of the two would not be fixed, and a
  // throw could strand the handler.
  serialization::pimpl::Data keyData = toData(key);
  return proxy::IMapImpl::addEntryListener(
      new impl::EntryEventHandler<K, V, protocol::codec::MapAddEntryListenerToKeyCodec::AbstractEventHandler>(
          getName(), context.getClusterService(), context.getSerializationService(), listener, includeValue),
      std::move(keyData), includeValue);
}

template <typename K, typename V>
boost::shared_ptr<map::EntryView<K, V> > IMap<K, V>::getEntryView(const K& key) {
  std::unique_ptr<map::DataEntryView> view = getEntryViewData(toData(key));
  // A null view becomes an empty shared pointer, so callers must test the result before using it.
  if (!view) {
    return boost::shared_ptr<map::EntryView<K, V> >();
  }
  // The key is the caller's own, not one read back from the answer. Only the value is
  // deserialized; the remaining details come from the data view, which is freed when this method
  // returns.
  return boost::shared_ptr<map::EntryView<K, V> >(
      new map::EntryView<K, V>(key, toCopy<V>(view->getValue()), *view));
}

template <typename K, typename V>
std::vector<K> IMap<K, V>::keySet() {
  return toObjects<K>(keySetData());
}

template <typename K, typename V>
std::vector<K> IMap<K, V>::keySet(const query::Predicate& predicate) {
  return toObjects<K>(keySetData(predicate));
}

template <typename K, typename V>
std::vector<V> IMap<K, V>::values() {
  return toObjects<V>(valuesData());
}

template <typename K, typename V>
std::vector<V> IMap<K, V>::values(const query::Predicate& predicate) {
  return toObjects<V>(valuesData(predicate));
}

// Takes the predicate by non-const reference because the query changes it, so one predicate object
// should not serve two queries at the same time.
template <typename K, typename V>
std::vector<V> IMap<K, V>::values(query::PagingPredicate<K, V>& predicate) {
  // Must precede the fetch, which receives this same predicate and would otherwise see the
  // iteration type of an earlier query.
  predicate.setIterationType(query::IterationType::VALUE);
  impl::EntryArrayImpl<K, V> array(valuesForPagingPredicateData(predicate),
                                   getContext().getSerializationService());
  // Sorting comes before updateAnchor because the range it returns is used as positions in the
  // sorted order. A null comparator selects the array's order by value.
  array.sort(query::IterationType::VALUE, predicate.getComparator());
  const std::pair<size_t, size_t> range = updateAnchor(array, predicate, query::IterationType::VALUE);
  std::vector<V> page;
  // The range is half open: (10, 15) copies positions 10 to 14, five values, and equal ends give
  // an empty page. The first must not exceed the second, since the unsigned difference would wrap
  // to a huge size.
  page.reserve(range.second - range.first);
  for (size_t i = range.first; i < range.second; ++i) {
    // Copied because the array keeps ownership of its elements and frees them on return.
    page.push_back(copyOf(array.getValue(i)));
  }
  return page;
}

template <typename K, typename V>
std::vector<std::pair<K, V> > IMap<K, V>::entrySet() {
  return toEntries<K, V>(entrySetData());
}

template <typename K, typename V>
std::vector<std::pair<K, V> > IMap<K, V>::entrySet(const query::Predicate& predicate) {
  return toEntries<K, V>(entrySetData(predicate));
}

// Follows the same steps as the paging form of values, but marks and sorts by ENTRY, so without a
// comparator the page is ordered by key.
template <typename K, typename V>
std::vector<std::pair<K, V> > IMap<K, V>::entrySet(query::PagingPredicate<K, V>& predicate) {
  predicate.setIterationType(query::IterationType::ENTRY);
  impl::EntryArrayImpl<K, V> array(entrySetForPagingPredicateData(predicate),
                                   getContext().getSerializationService());
  array.sort(query::IterationType::ENTRY, predicate.getComparator());
  const std::pair<size_t, size_t> range = updateAnchor(array, predicate, query::IterationType::ENTRY);
  std::vector<std::pair<K, V> > page;
  page.reserve(range.second - range.first);
  for (size_t i = range.first; i < range.second; ++i) {
    page.push_back(std::pair<K, V>(copyOf(array.getKey(i)), copyOf(array.getValue(i))));
  }
  return page;
}

template <typename K, typename V>
std::map<K, V> IMap<K, V>::getAll(const std::set<K>& keys) {
  std::vector<serialization::pimpl::Data> keyData;
  keyData.reserve(keys.size());
  for (const K& key : keys) {
    keyData.push_back(toData(key));
  }
  std::map<K, V> found;
  // The result is built from the returned entries, not from the requested keys, so a key without a
  // returned entry is simply missing from the map. Should a key come back twice, the later value
  // replaces the earlier one.
  for (const DataEntry& entry : getAllData(std::move(keyData))) {
    found[toCopy<K>(entry.first)] = toCopy<V>(entry.second);
  }
  return found;
}

template <typename K, typename V>
void IMap<K, V>::putAll(const std::map<K, V>& entries) {
  std::vector<DataEntry> data;
  data.reserve(entries.size());
  for (const auto& entry : entries) {
    // Each pair is serialized before the base is called, so a failure in toData leaves this method
    // with nothing handed over.
    data.push_back(DataEntry(toData(entry.first), toData(entry.second)));
  }
  proxy::IMapImpl::putAll(std::move(data));
}

// Turns the array's borrowed pointer into an independent value. Null becomes a default-constructed
// T, for example 0 for an int, so a page cannot tell a null value from a default one. T must be
// copyable and default-constructible.
template <typename K, typename V>
template <typename T>
T IMap<K, V>::copyOf(const T* object) {
  return object != nullptr ? T(*object) : T();
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMAP_INL_H_
