// A table of shared connections under one mutex whose removals compare the connection as well as the key.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_H_

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace connection {

class Connection;

// Every operation is one step under the table's mutex; references removed are released after it is let
// go. A key can be refiled by a newer connection at any time, so removal takes the connection it means
// and leaves a different one in place.
template <typename K, typename Compare = std::less<K> >
class ConnectionTable {
 public:
  typedef boost::shared_ptr<Connection> ConnectionPtr;

  ConnectionTable() = default;
  ~ConnectionTable() = default;

  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // The connection filed under `key`, or empty.
  ConnectionPtr get(const K& key);
  // Files `connection` under `key` when nothing is filed there and returns empty; otherwise returns the
  // filed connection and changes nothing.
  ConnectionPtr putIfAbsent(const K& key, const ConnectionPtr& connection);
  // Removes the entry under `key` only when it is `connection`; returns whether it did.
  bool removeIfSame(const K& key, const Connection* connection);
  // Every filed connection, in key order.
  std::vector<ConnectionPtr> values();
  // Removes every entry; returns the connections in key order.
  std::vector<ConnectionPtr> clear();
  size_t size();

 private:
  std::map<K, ConnectionPtr, Compare> map_ KORVANE_GUARDED_BY(mutex_);
  util::Mutex mutex_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#include "korvane/client/connection/ConnectionTable-inl.h"

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTIONTABLE_H_
