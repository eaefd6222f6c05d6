// Template definitions of ConnectionTable; included by ConnectionTable.h only.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_INL_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_INL_H_

#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace connection {

// Keeps the connections in one ordered map and opens a LockGuard around each access to it. Lookups
// and snapshots hand out copied shared pointers, so a connection obtained here stays alive for its
// caller even when another thread removes the entry right afterwards. The removing methods move
// references into locals that outlive the guard, since dropping the last one runs the connection's
// destructor.
template <typename K, typename Compare>
typename ConnectionTable<K, Compare>::ConnectionPtr ConnectionTable<K, Compare>::get(const K& key) {
  util::LockGuard guard(mutex_);
  typename std::map<K, ConnectionPtr, Compare>::const_iterator it = map_.find(key);
  return it == map_.end() ? ConnectionPtr() : it->second;
}

template <typename K, typename Compare>
typename ConnectionTable<K, Compare>::ConnectionPtr ConnectionTable<K, Compare>::putIfAbsent(
    const K& key, const ConnectionPtr& connection) {
  util::LockGuard guard(mutex_);
  // `insert` leaves an existing entry untouched: when A and then B are filed under one key, A's
  // caller gets empty and B's caller gets A.
  std::pair<typename std::map<K, ConnectionPtr, Compare>::iterator, bool> result =
      map_.insert(std::make_pair(key, connection));
  return result.second ? ConnectionPtr() : result.first->second;
}

template <typename K, typename Compare>
bool ConnectionTable<K, Compare>::removeIfSame(const K& key, const Connection* connection) {
  ConnectionPtr removed;
  {
    util::LockGuard guard(mutex_);
    typename std::map<K, ConnectionPtr, Compare>::iterator it = map_.find(key);
    if (it == map_.end() || it->second.get() != connection) {
      return false;
    }
    // The swap leaves an empty pointer in the node, so `erase` cannot destroy a connection under
    // the lock.
    removed.swap(it->second);
    map_.erase(it);
  }
  return true;
}

template <typename K, typename Compare>
std::vector<typename ConnectionTable<K, Compare>::ConnectionPtr> ConnectionTable<K, Compare>::values() {
  std::vector<ConnectionPtr> result;
  util::LockGuard guard(mutex_);
  result.reserve(map_.size());
  for (typename std::map<K, ConnectionPtr, Compare>::const_iterator it = map_.begin(); it != map_.end();
       ++it) {
    result.push_back(it->second);
  }
  return result;
}

template <typename K, typename Compare>
std::vector<typename ConnectionTable<K, Compare>::ConnectionPtr> ConnectionTable<K, Compare>::clear() {
  std::map<K, ConnectionPtr, Compare> taken;
  {
    util::LockGuard guard(mutex_);
    // Swapping takes constant time, so the copying below runs unlocked; a connection filed after
    // this lands in the emptied map and is not returned.
    taken.swap(map_);
  }
  std::vector<ConnectionPtr> result;
  result.reserve(taken.size());
  for (typename std::map<K, ConnectionPtr, Compare>::const_iterator it = taken.begin(); it != taken.end();
       ++it) {
    result.push_back(it->second);
  }
  return result;
}

template <typename K, typename Compare>
size_t ConnectionTable<K, Compare>::size() {
  // The count may be outdated once the guard is released.
  util::LockGuard guard(mutex_);
  return map_.size();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_INL_H_
