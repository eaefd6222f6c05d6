// Template definitions of SynchronizedMap; included by SynchronizedMap.h only.
#ifndef KORVANE_UTIL_SYNCHRONIZEDMAP_INL_H_
#define KORVANE_UTIL_SYNCHRONIZEDMAP_INL_H_

#include "korvane/util/LockGuard.h"

namespace korvane {
namespace util {

template <typename K, typename V, typename Compare>
SynchronizedMap<K, V, Compare>::~SynchronizedMap() {
  // The guard is released when this body ends, before the members are destroyed, so the mutex is
  // free by the time it is destroyed. Values whose last holder is the map are deleted here under
  // the lock, so a V's destructor must not use this map.
  LockGuard guard(mutex_);
  map_.clear();
}

template <typename K, typename V, typename Compare>
typename SynchronizedMap<K, V, Compare>::ValuePtr SynchronizedMap<K, V, Compare>::get(const K& key) {
  LockGuard guard(mutex_);
  typename std::map<K, ValuePtr, Compare>::const_iterator it = map_.find(key);
  // The shared pointer is copied into the result before the guard unlocks, so a concurrent
  // `remove` cannot take the value away from the caller.
  return it == map_.end() ? ValuePtr() : it->second;
}

template <typename K, typename V, typename Compare>
typename SynchronizedMap<K, V, Compare>::ValuePtr SynchronizedMap<K, V, Compare>::put(const K& key,
                                                                                      const ValuePtr& value) {
  LockGuard guard(mutex_);
  // For an absent key this creates an empty slot, which is why `previous` then comes out empty.
  ValuePtr& slot = map_[key];
  ValuePtr previous = slot;
  slot = value;
  return previous;
}

template <typename K, typename V, typename Compare>
typename SynchronizedMap<K, V, Compare>::ValuePtr SynchronizedMap<K, V, Compare>::putIfAbsent(
    const K& key, const ValuePtr& value) {
  LockGuard guard(mutex_);
  // `insert` leaves an existing entry alone and points at it. Presence is decided by the key, so a
  // key holding an empty value keeps it, and the empty result looks the same as after a fresh
  // insert.
  std::pair<typename std::map<K, ValuePtr, Compare>::iterator, bool> inserted =
      map_.insert(std::make_pair(key, value));
  return inserted.second ? ValuePtr() : inserted.first->second;
}

template <typename K, typename V, typename Compare>
typename SynchronizedMap<K, V, Compare>::ValuePtr SynchronizedMap<K, V, Compare>::getOrPutIfAbsent(
    const K& key) {
  // `get` locks and unlocks by itself; calling it under a guard would lock the non-recursive mutex
  // twice.
  ValuePtr present = get(key);
  if (present) {
    return present;
  }
  ValuePtr created(new V());
  LockGuard guard(mutex_);
  ValuePtr& slot = map_[key];
  // Another thread may have stored a value since `get` returned, so the slot is tested again. A
  // `created` that lost that race is deleted after the unlock, because it was declared before the
  // guard.
  if (!slot) {
    slot = created;
  }
  return slot;
}

template <typename K, typename V, typename Compare>
typename SynchronizedMap<K, V, Compare>::ValuePtr SynchronizedMap<K, V, Compare>::remove(const K& key) {
  LockGuard guard(mutex_);
  typename std::map<K, ValuePtr, Compare>::iterator it = map_.find(key);
  if (it == map_.end()) {
    return ValuePtr();
  }
  // Copied first, since `erase` destroys the map's own pointer.
  ValuePtr removed = it->second;
  map_.erase(it);
  return removed;
}

template <typename K, typename V, typename Compare>
std::vector<typename SynchronizedMap<K, V, Compare>::ValuePtr> SynchronizedMap<K, V, Compare>::values() {
  LockGuard guard(mutex_);
  std::vector<ValuePtr> result;
  result.reserve(map_.size());
  for (typename std::map<K, ValuePtr, Compare>::const_iterator it = map_.begin(); it != map_.end(); ++it) {
    result.push_back(it->second);
  }
  return result;
}

template <typename K, typename V, typename Compare>
std::vector<typename SynchronizedMap<K, V, Compare>::Entry> SynchronizedMap<K, V, Compare>::clear() {
  std::map<K, ValuePtr, Compare> removed;
  {
    LockGuard guard(mutex_);
    // Only the constant-time swap needs the lock. Copying the entries, and deleting values that
    // callers later drop, happens outside it.
    removed.swap(map_);
  }
  return std::vector<Entry>(removed.begin(), removed.end());
}

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_SYNCHRONIZEDMAP_INL_H_
