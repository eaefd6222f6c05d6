// MultiMap: the typed front end of a distributed multimap, which keeps any number of values per key.
#ifndef KORVANE_CLIENT_MULTIMAP_H_
#define KORVANE_CLIENT_MULTIMAP_H_

#include <string>
#include <utility>
#include <vector>

#include "korvane/client/EntryListener.h"
#include "korvane/client/proxy/MultiMapImpl.h"

namespace korvane {
namespace client {

// A plain value made locally (KorvaneClient::getMultiMap); copies address the same cluster multimap, and it
// may be made and dropped per call; it sends nothing when destroyed. It must not be used after its client is
// destroyed. Keys and values are serialized with the client's serialization service (built-in, identified or
// portable types; collections need default-constructible K and V). Any number of threads may use one front
// end.
//
// Results are never shared: single answers are plain values, collections are vectors of copies in the
// member's order, all deserialized at once; an element the member returned as the null blob is a
// default-constructed K or V, so nothing is skipped. size, clear and removeEntryListener are MultiMapImpl's.
//
// Locks belong to the calling thread (see MultiMapImpl); lease and time-out are milliseconds, of the
// platform's long, and go to the member unchanged. Failures are those of every front end (KorvaneClient.h).
template <typename K, typename V>
class MultiMap : public proxy::MultiMapImpl {
 public:
  // Sends nothing; the context is borrowed and must outlive the front end.
  MultiMap(const std::string& instanceName, spi::ClientContext* context);
  ~MultiMap() override;

  // True when the pair was added.
  bool put(const K& key, const V& value);
  // The key's values; empty when it has none.
  std::vector<V> get(const K& key);
  // True when the pair was there and was removed.
  bool remove(const K& key, const V& value);
  // Removes the key; the values it had.
  std::vector<V> remove(const K& key);
  std::vector<K> keySet();
  std::vector<V> values();
  // Every (key, value) pair; a key appears once per value.
  std::vector<std::pair<K, V> > entrySet();
  bool containsKey(const K& key);
  bool containsValue(const V& value);
  bool containsEntry(const K& key, const V& value);
  int valueCount(const K& key);

  // Blocks until the calling thread holds the key's lock (re-entrant); no lease.
  void lock(const K& key);
  // The hold ends by itself after `leaseTime` milliseconds.
  void lock(const K& key, long leaseTime);
  bool isLocked(const K& key);
  // Does not wait: true when the lock was taken.
  bool tryLock(const K& key);
  // Waits at most `timeout` milliseconds for the lock.
  bool tryLock(const K& key, long timeout);
  // The member's error (IllegalMonitorStateException) when the calling thread does not hold the lock.
  void unlock(const K& key);
  void forceUnlock(const K& key);

  // Registers `listener` (borrowed: it must outlive the registration) for the entry events of the whole
  // multimap; its operations run on "kv.inListener". Without includeValue the events carry no values.
  // Returns the registration id, for removeEntryListener.
  std::string addEntryListener(EntryListener<K, V>& listener, bool includeValue);
  // The events of one key only, registered with the owner of its partition.
  std::string addEntryListener(EntryListener<K, V>& listener, const K& key, bool includeValue);
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/MultiMap-inl.h"

#endif  // KORVANE_CLIENT_MULTIMAP_H_
