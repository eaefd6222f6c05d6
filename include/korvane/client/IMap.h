// IMap: the typed front end of a distributed map.
#ifndef KORVANE_CLIENT_IMAP_H_
#define KORVANE_CLIENT_IMAP_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/EntryListener.h"
#include "korvane/client/map/EntryView.h"
#include "korvane/client/proxy/IMapImpl.h"
#include "korvane/client/query/PagingPredicate.h"
#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {

// A plain value made locally (KorvaneClient::getMap); copies address the same cluster map, and it may be made
// and dropped per call. It must not be used after its client is destroyed. Keys and values are serialized
// with the client's serialization service (K and V: built-in, identified or portable types; V needs a
// default constructor for collections and entry views). Any number of threads may use one front end.
//
// Results: a single value is a shared pointer, empty when the member returned none. Collections are vectors
// of copies in the member's order; an element the member returned as the null blob (no object) is a
// default-constructed K or V, so nothing is skipped. Operations that need no conversion (size, isEmpty,
// clear, evictAll, flush, addIndex, removeInterceptor, removeEntryListener, destroy) are IMapImpl's.
//
// Time arguments (ttl, leaseTime, timeout) are milliseconds, of the platform's long, and go to the member
// unchanged. Failures are those of every front end (KorvaneClient.h); a paging predicate passed to values or
// entrySet is updated by the call, so it serves one query at a time.
template <typename K, typename V>
class IMap : public proxy::IMapImpl {
 public:
  // Sends nothing; the context is borrowed and must outlive the front end.
  IMap(const std::string& instanceName, spi::ClientContext* context);

  bool containsKey(const K& key);
  bool containsValue(const V& value);
  boost::shared_ptr<V> get(const K& key);
  // The old value. Time to live 0 (the map's default).
  boost::shared_ptr<V> put(const K& key, const V& value);
  boost::shared_ptr<V> put(const K& key, const V& value, long ttl);
  boost::shared_ptr<V> remove(const K& key);
  // True when the key held `value` and was removed.
  bool remove(const K& key, const V& value);
  void deleteEntry(const K& key);
  // False when the key stayed locked by another owner for `timeout` milliseconds.
  bool tryRemove(const K& key, long timeout);
  bool tryPut(const K& key, const V& value, long timeout);
  void putTransient(const K& key, const V& value, long ttl);
  // The value already present (nothing stored), empty when this one was stored. Time to live -1.
  boost::shared_ptr<V> putIfAbsent(const K& key, const V& value);
  boost::shared_ptr<V> putIfAbsent(const K& key, const V& value, long ttl);
  bool replace(const K& key, const V& oldValue, const V& newValue);
  // The old value; nothing changes (empty result) when the key is absent.
  boost::shared_ptr<V> replace(const K& key, const V& value);
  // Time to live 0.
  void set(const K& key, const V& value);
  void set(const K& key, const V& value, long ttl);
  // Blocks until the calling thread holds the key's lock (re-entrant); no lease.
  void lock(const K& key);
  // As lock(key); the member releases it after `leaseTime` milliseconds.
  void lock(const K& key, long leaseTime);
  bool isLocked(const K& key);
  // Timeout 0: does not wait.
  bool tryLock(const K& key);
  // Waits at most `timeout` milliseconds for the lock.
  bool tryLock(const K& key, long timeout);
  // The member's error (IllegalMonitorStateException) when the calling thread does not hold the lock.
  void unlock(const K& key);
  void forceUnlock(const K& key);
  // True when the entry was evicted.
  bool evict(const K& key);

  // Stores the interceptor's blob on the members (an identified or portable object); returns its id.
  template <typename MapInterceptor>
  std::string addInterceptor(MapInterceptor& interceptor);

  // Registrations of `listener` (borrowed: it must outlive the registration); its operations run on
  // "kv.inListener". Without includeValue the events carry no values. Returns the registration id.
  std::string addEntryListener(EntryListener<K, V>& listener, bool includeValue);
  // Events of the entries that match `predicate` (evaluated by the members).
  std::string addEntryListener(EntryListener<K, V>& listener, const query::Predicate& predicate,
                               bool includeValue);
  // Events of one key, registered with the owner of its partition.
  std::string addEntryListener(EntryListener<K, V>& listener, const K& key, bool includeValue);

  // The entry's view: the key given here, its value and statistics; empty when the key has no entry.
  boost::shared_ptr<map::EntryView<K, V> > getEntryView(const K& key);

  std::vector<K> keySet();
  std::vector<K> keySet(const query::Predicate& predicate);
  std::vector<V> values();
  std::vector<V> values(const query::Predicate& predicate);
  // The values of the predicate's current page, sorted by its comparator (none: by value, ties by key).
  // Sets the predicate's iteration type to VALUE and brings its anchors up to date.
  std::vector<V> values(query::PagingPredicate<K, V>& predicate);
  std::vector<std::pair<K, V> > entrySet();
  std::vector<std::pair<K, V> > entrySet(const query::Predicate& predicate);
  // The entries of the predicate's current page, sorted by its comparator (none: by key). Sets the
  // iteration type to ENTRY and brings the anchors up to date.
  std::vector<std::pair<K, V> > entrySet(query::PagingPredicate<K, V>& predicate);

  // The entries found, one request per partition. K needs operator<.
  std::map<K, V> getAll(const std::set<K>& keys);
  // One request per partition, all in flight at once; not atomic across partitions. Sends nothing for an
  // empty map.
  void putAll(const std::map<K, V>& entries);

 private:
  // A copy of `*object`; a default-constructed T for null.
  template <typename T>
  static T copyOf(const T* object);
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/IMap-inl.h"

#endif  // KORVANE_CLIENT_IMAP_H_
