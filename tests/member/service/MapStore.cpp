// Map entries, key locks, interceptors and the queue of entry events.
#include "member/service/MapStore.h"

#include <chrono>
#include <iterator>

namespace korvane {
namespace testmember {

namespace {
// Keeps the entries of named maps in memory, with expiry, owner-bound key locks and queued change
// events. Operations work on the shared tables under mu_, through helpers that expect it to be
// held already, and leave it before sending events or running waiters. Lookups of a single entry
// pass through findLocked(), which also removes an entry whose time is up, so even a read can
// produce an event. Owner-checked changes go through changeUnlessLocked(); a refused caller can
// park a retry, which the release of the lock hands back to be run. Times are wall-clock
// milliseconds.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Needs mu_ held, so that the order of events is the order of the changes.
void MapStore::queueLocked(MapChange change) { eventQueue_.queueLocked(std::move(change)); }

// Call it only after mu_ is let go: the queue was built with that same mutex, which is not
// recursive.
void MapStore::sendEvents() { eventQueue_.send(); }

// Returns null for an unknown map, an absent key or an entry that has just expired. The pointer
// goes into maps_, so it is good only while mu_ is held and until the entry is erased. Callers
// must send events afterwards, because an expiry may have been queued here.
MapStore::Entry* MapStore::findLocked(const std::string& map, const Bytes& key) {
  auto m = maps_.find(map);
  if (m == maps_.end()) return nullptr;
  auto e = m->second.find(key);
  if (e == m->second.end()) return nullptr;
  // An entry is due at its very expiration time: stored at 1000 with a ttl of 500, it is still
  // found at 1499 and gone at 1500. Key locks are not looked at, so a locked entry expires too.
  if (e->second.expirationTime != 0 && e->second.expirationTime <= nowMs()) {
    eraseLocked(map, key, kEntryExpired);
    return nullptr;
  }
  return &e->second;
}

// The same client on another thread counts as another owner, since LockOwner compares both parts.
bool MapStore::lockedByOtherLocked(const std::string& map, const Bytes& key, const LockOwner& owner) {
  auto it = locks_.find(std::make_pair(map, key));
  return it != locks_.end() && it->second.count > 0 && !(it->second.owner == owner);
}

bool MapStore::keyLockedLocked(const std::string& map, const Bytes& key) {
  auto it = locks_.find(std::make_pair(map, key));
  return it != locks_.end() && it->second.count > 0;
}

// Needs mu_ held and checks no key lock; that is up to the caller. An empty result means that the
// key was absent or had just expired, in which case EXPIRED is queued ahead of ADDED.
MapStore::Value MapStore::storeLocked(const std::string& map, const Bytes& key, Bytes value, int64_t ttlMs) {
  int64_t now = nowMs();
  Entry* e = findLocked(map, key);
  // Values are copied into an event only when someone listens: large values are copied once, not four
  // times.
  const bool wanted = eventQueue_.wantedLocked();
  MapChange change;
  Value old;
  if (e == nullptr) {
    // The first entry creates the map as well. Version and hits start at 0, so a key that expired
    // and is stored again does not carry on its old counts.
    e = &maps_[map][key];
    e->creationTime = now;
    change.type = kEntryAdded;
  } else {
    change.type = kEntryUpdated;
    // The old value is moved out, as e->value is overwritten below; it is copied once more only if
    // an event needs it too.
    old = std::move(e->value);
    if (wanted) change.oldValue = old;
    // Only updates count: three puts of a new key leave version 2.
    ++e->version;
  }
  if (wanted) {
    change.map = map;
    change.key = key;
    change.value = value;
  }
  e->value = std::move(value);
  e->lastUpdateTime = now;
  e->lastAccessTime = now;
  e->ttl = ttlMs;
  // The ttl counts from this store, not from the creation. With now at 1000, a ttl of 500 gives
  // 1500, while 0 or -1 gives 0, which findLocked() reads as no expiry.
  e->expirationTime = ttlMs > 0 ? now + ttlMs : 0;
  if (wanted) queueLocked(std::move(change));
  return old;
}

// Does nothing, and queues nothing, when the entry is absent. The value is moved into the event,
// so a caller that wants to return it must copy it first, and pointers from findLocked() to this
// entry are dead afterwards.
void MapStore::eraseLocked(const std::string& map, const Bytes& key, int32_t type) {
  auto m = maps_.find(map);
  if (m == maps_.end()) return;
  auto e = m->second.find(key);
  if (e == m->second.end()) return;
  MapChange change;
  change.map = map;
  change.type = type;
  change.key = key;
  change.oldValue = std::move(e->second.value);
  m->second.erase(e);
  queueLocked(std::move(change));
}

MapStore::Value MapStore::get(const std::string& map, const Bytes& key) {
  Value v;
  read(map, key, [&v](const Bytes* value) {
    if (value != nullptr) v = *value;
  });
  return v;
}

// The value is handed over by pointer and may change or vanish once mu_ is released, so `use` must
// not keep it.
void MapStore::read(const std::string& map, const Bytes& key, const std::function<void(const Bytes*)>& use) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Entry* e = findLocked(map, key);
    if (e != nullptr) {
      ++e->hits;
      e->lastAccessTime = nowMs();
    }
    use(e != nullptr ? &e->value : nullptr);
  }
  // Needed even for a read, as the lookup may have queued an EXPIRED event.
  sendEvents();
}

// Unlike get(), leaves the hit count and the last access time alone.
bool MapStore::containsKey(const std::string& map, const Bytes& key) {
  bool found;
  {
    std::lock_guard<std::mutex> lock(mu_);
    found = findLocked(map, key) != nullptr;
  }
  sendEvents();
  return found;
}

std::optional<EntryView> MapStore::entryView(const std::string& map, const Bytes& key) {
  std::optional<EntryView> view;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Entry* e = findLocked(map, key)) {
      ++e->hits;
      e->lastAccessTime = nowMs();
      EntryView v;
      v.key = key;
      v.value = e->value;
      // The cost is just the two sizes added: a key of 8 and a value of 100 give 108.
      v.cost = static_cast<int64_t>(key.size() + e->value.size());
      v.creationTime = e->creationTime;
      // Inside the store 0 stands for no expiry; the view shows that as the largest time instead.
      v.expirationTime = e->expirationTime != 0 ? e->expirationTime : INT64_MAX;
      // Includes the hit of this very call, so the first view of a fresh entry shows 1.
      v.hits = e->hits;
      v.lastAccessTime = e->lastAccessTime;
      v.lastUpdateTime = e->lastUpdateTime;
      v.version = e->version;
      v.ttl = e->ttl;
      view = v;
    }
  }
  sendEvents();
  return view;
}

// The lock check and the change share one hold of mu_, so no other owner can take the key between
// them. `change` fills in the result value, which stays at its default (empty or false) when it
// has nothing to report.
template <typename T, typename Change>
MapStore::Result<T> MapStore::changeUnlessLocked(const std::string& map, const Bytes& key,
                                                 const LockOwner& owner, Change change) {
  Result<T> r;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (lockedByOtherLocked(map, key, owner)) {
      r.status = Status::kLocked;
      // Returns without sending: the lock check touches no entry, so this call has queued nothing.
      return r;
    }
    change(r.value);
  }
  sendEvents();
  return r;
}

MapStore::Result<MapStore::Value> MapStore::put(const std::string& map, const Bytes& key, const Bytes& value,
                                                int64_t ttlMs, const LockOwner& owner) {
  // Copied before the mutex is taken, so a large value does not hold up other callers.
  Bytes copy = value;
  return put(map, key, std::move(copy), ttlMs, owner);
}

MapStore::Result<MapStore::Value> MapStore::put(const std::string& map, const Bytes& key, Bytes&& value,
                                                int64_t ttlMs, const LockOwner& owner) {
  // The lambda holds `value` by reference and moves from it only when it runs. A refused put
  // therefore leaves the caller's value whole for a later retry.
  return changeUnlessLocked<Value>(map, key, owner,
                                   [&](Value& old) { old = storeLocked(map, key, std::move(value), ttlMs); });
}

MapStore::Result<MapStore::Value> MapStore::putIfAbsent(const std::string& map, const Bytes& key,
                                                        const Bytes& value, int64_t ttlMs,
                                                        const LockOwner& owner) {
  // An empty result means that the value was stored. A present entry keeps its value, ttl and hit
  // count.
  return changeUnlessLocked<Value>(map, key, owner, [&](Value& old) {
    if (Entry* e = findLocked(map, key)) {
      old = e->value;
    } else {
      storeLocked(map, key, value, ttlMs);
    }
  });
}

MapStore::Result<MapStore::Value> MapStore::replace(const std::string& map, const Bytes& key,
                                                    const Bytes& value, const LockOwner& owner) {
  return changeUnlessLocked<Value>(map, key, owner, [&](Value& old) {
    if (Entry* e = findLocked(map, key)) {
      old = e->value;
      // Passes the entry's own ttl on, which starts it afresh: an entry stored at 0 with a ttl of
      // 1000 and replaced at 600 expires at 1600.
      storeLocked(map, key, value, e->ttl);
    }
  });
}

MapStore::Result<bool> MapStore::replaceIfSame(const std::string& map, const Bytes& key,
                                               const Bytes& expected, const Bytes& value,
                                               const LockOwner& owner) {
  // False covers both an absent key and a different value. Comparing and storing under one hold of
  // mu_ makes this a compare-and-set.
  return changeUnlessLocked<bool>(map, key, owner, [&](bool& replaced) {
    Entry* e = findLocked(map, key);
    if (e != nullptr && e->value == expected) {
      storeLocked(map, key, value, e->ttl);
      replaced = true;
    }
  });
}

MapStore::Result<MapStore::Value> MapStore::remove(const std::string& map, const Bytes& key,
                                                   const LockOwner& owner) {
  return changeUnlessLocked<Value>(map, key, owner, [&](Value& old) {
    if (Entry* e = findLocked(map, key)) {
      // Copied, because eraseLocked() moves the value into the event.
      old = e->value;
      eraseLocked(map, key, kEntryRemoved);
    }
  });
}

MapStore::Result<bool> MapStore::removeIfSame(const std::string& map, const Bytes& key, const Bytes& expected,
                                              const LockOwner& owner) {
  return changeUnlessLocked<bool>(map, key, owner, [&](bool& removed) {
    Entry* e = findLocked(map, key);
    if (e != nullptr && e->value == expected) {
      eraseLocked(map, key, kEntryRemoved);
      removed = true;
    }
  });
}

bool MapStore::evict(const std::string& map, const Bytes& key) {
  bool evicted = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The lock is tested first, so a locked entry is not even looked up. An entry already due
    // leaves as EXPIRED inside findLocked(), and the call returns false.
    if (!keyLockedLocked(map, key) && findLocked(map, key) != nullptr) {
      eraseLocked(map, key, kEntryEvicted);
      evicted = true;
    }
  }
  sendEvents();
  return evicted;
}

void MapStore::expireDue(const std::string& map, const Bytes& key) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    findLocked(map, key);
  }
  sendEvents();
}

// Searches a copy of the whole map, so the comparing is done outside the mutex.
bool MapStore::containsValue(const std::string& map, const Bytes& value) {
  for (const auto& e : entries(map)) {
    if (e.second == value) return true;
  }
  return false;
}

MapStore::Entries MapStore::entries(const std::string& map) {
  Entries out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = maps_.find(map);
    if (m != maps_.end()) {
      // The keys are copied first because findLocked() may erase an expired entry, which would
      // invalidate an iterator standing on it.
      std::vector<Bytes> keys;
      for (const auto& e : m->second) keys.push_back(e.first);
      for (const Bytes& key : keys) {
        if (Entry* e = findLocked(map, key)) out.emplace_back(key, e->value);
      }
    }
  }
  sendEvents();
  return out;
}

int32_t MapStore::clearMap(const std::string& map) {
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = maps_.find(map);
    if (m != maps_.end()) {
      // Counts the entries as they lie, including ones that are due but not yet removed. Key locks
      // neither prevent the clearing nor are released by it.
      count = static_cast<int32_t>(m->second.size());
      m->second.clear();
    }
    // Queued even for an unknown or empty map, with a count of 0.
    MapChange change;
    change.map = map;
    change.type = kMapCleared;
    change.affected = count;
    queueLocked(std::move(change));
  }
  sendEvents();
  return count;
}

int32_t MapStore::evictAll(const std::string& map) {
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = maps_.find(map);
    if (m != maps_.end()) {
      // Erases directly, without an event per entry: of five entries with two locked, three go and
      // the single event carries 3.
      for (auto it = m->second.begin(); it != m->second.end();) {
        if (keyLockedLocked(map, it->first)) {
          ++it;
        } else {
          it = m->second.erase(it);
          ++count;
        }
      }
    }
    MapChange change;
    change.map = map;
    change.type = kMapEvicted;
    change.affected = count;
    queueLocked(std::move(change));
  }
  sendEvents();
  return count;
}

void MapStore::putAll(const std::string& map, const Entries& entries) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The ttl of 0 also ends the expiry of an entry that had one. A key given twice yields two
    // events, and its last value stays.
    for (const auto& e : entries) storeLocked(map, e.first, e.second, 0);
  }
  sendEvents();
}

MapStore::Entries MapStore::getAll(const std::string& map, const std::vector<Bytes>& keys) {
  Entries out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Absent keys are skipped, so the result can be shorter than `keys`; a key asked for twice
    // appears twice.
    for (const Bytes& key : keys) {
      if (Entry* e = findLocked(map, key)) out.emplace_back(key, e->value);
    }
  }
  sendEvents();
  return out;
}

void MapStore::addInterceptor(const std::string& map, const std::string& id, const Bytes& interceptor) {
  std::lock_guard<std::mutex> lock(mu_);
  // Ids are not checked for duplicates; removeInterceptor() takes out the first match only.
  interceptors_[map].emplace_back(id, interceptor);
}

bool MapStore::removeInterceptor(const std::string& map, const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto m = interceptors_.find(map);
  if (m == interceptors_.end()) return false;
  for (auto it = m->second.begin(); it != m->second.end(); ++it) {
    if (it->first == id) {
      m->second.erase(it);
      return true;
    }
  }
  return false;
}

size_t MapStore::interceptorCount(const std::string& map) {
  std::lock_guard<std::mutex> lock(mu_);
  auto m = interceptors_.find(map);
  return m == interceptors_.end() ? 0 : m->second.size();
}

MapStore::Result<uint64_t> MapStore::lock(const std::string& map, const Bytes& key, const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<uint64_t> r;
  // Creates the record when the key is free. A refusal below leaves no empty record behind, since
  // a count above 0 means that it existed before.
  Lock& l = locks_[std::make_pair(map, key)];
  if (l.count > 0 && !(l.owner == owner)) {
    r.status = Status::kLocked;
    return r;
  }
  if (l.count == 0) l.owner = owner;
  ++l.count;
  // Re-entry gets a new generation as well, which outdates the earlier lease: after grants 7 and 8
  // to one owner, expireLock() with 7 does nothing, and with 8 it ends the whole hold.
  l.generation = nextGeneration_++;
  r.value = l.generation;
  return r;
}

// Drops the record whatever its count and hands the waiters back. The caller must run them after
// leaving mu_, as a retry may call the store again.
std::vector<std::function<void()>> MapStore::releaseLocked(const std::string& map, const Bytes& key) {
  std::vector<std::function<void()>> waiters;
  auto it = locks_.find(std::make_pair(map, key));
  if (it == locks_.end()) return waiters;
  waiters.swap(it->second.waiters);
  locks_.erase(it);
  return waiters;
}

// Runs them in the order they were parked. An earlier one may take the lock again, so each has to
// check it anew.
void MapStore::runAll(std::vector<std::function<void()>>& waiters) {
  for (auto& w : waiters) w();
}

bool MapStore::unlock(const std::string& map, const Bytes& key, const LockOwner& owner) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(std::make_pair(map, key));
    if (it == locks_.end() || it->second.count == 0 || !(it->second.owner == owner)) return false;
    // A re-entered lock stays held: after two lock() calls the first unlock() goes from 2 to 1 and
    // wakes nobody, the second releases.
    if (--it->second.count > 0) return true;
    waiters = releaseLocked(map, key);
  }
  runAll(waiters);
  return true;
}

void MapStore::forceUnlock(const std::string& map, const Bytes& key) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    waiters = releaseLocked(map, key);
  }
  runAll(waiters);
}

void MapStore::releaseLocksOf(const std::string& client) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Collected first, because releaseLocked() erases from locks_ and would break the loop over
    // it. The thread is ignored: all holds of the client go.
    std::vector<std::pair<std::string, Bytes>> held;
    for (const auto& entry : locks_) {
      if (entry.second.count > 0 && entry.second.owner.client == client) held.push_back(entry.first);
    }
    for (const auto& key : held) {
      std::vector<std::function<void()>> released = releaseLocked(key.first, key.second);
      waiters.insert(waiters.end(), std::make_move_iterator(released.begin()),
                     std::make_move_iterator(released.end()));
    }
  }
  runAll(waiters);
}

void MapStore::expireLock(const std::string& map, const Bytes& key, uint64_t generation) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(std::make_pair(map, key));
    // A lease end that comes after an unlock or a newer grant finds no match and leaves the
    // present holder alone.
    if (it == locks_.end() || it->second.generation != generation) return;
    waiters = releaseLocked(map, key);
  }
  runAll(waiters);
}

bool MapStore::isLocked(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  return keyLockedLocked(map, key);
}

bool MapStore::parkIfLocked(const std::string& map, const Bytes& key, const LockOwner& owner,
                            std::function<void()> retry) {
  std::lock_guard<std::mutex> lock(mu_);
  // Tested again under the mutex, as the lock may have been released since the refusal. Parking
  // under the same hold means that no release can slip in between and leave the retry waiting.
  if (!lockedByOtherLocked(map, key, owner)) return false;
  locks_[std::make_pair(map, key)].waiters.push_back(std::move(retry));
  return true;
}

// Dropped waiters are destroyed after the mutex is let go: they hold requests and connections.
void MapStore::destroy(const std::string& map) {
  std::vector<Lock> dropped;
  // Swapped out so that a large map is freed outside the mutex. No event is queued for its
  // entries.
  EntryMap entries;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = maps_.find(map);
    if (m != maps_.end()) {
      entries.swap(m->second);
      maps_.erase(m);
    }
    interceptors_.erase(map);
    for (auto it = locks_.begin(); it != locks_.end();) {
      if (it->first.first == map) {
        dropped.push_back(std::move(it->second));
        it = locks_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Sends no events and runs no waiters. nextGeneration_ is kept, so the end of a lease granted
// before cannot match a lock taken afterwards.
void MapStore::clear() {
  std::map<std::string, EntryMap> maps;
  std::map<std::pair<std::string, Bytes>, Lock> locks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    maps.swap(maps_);
    locks.swap(locks_);
    interceptors_.clear();
  }
}

// Goes through entries(), so expired entries are removed rather than counted, at the price of
// copying the map.
size_t MapStore::size(const std::string& map) { return entries(map).size(); }

std::vector<std::string> MapStore::mapNames() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& m : maps_) {
    // A cleared map stays in maps_ without entries, hence the test. Expiry is not checked here, so
    // a map whose entries are all due is still named.
    if (!m.second.empty()) out.push_back(m.first);
  }
  return out;
}

}  // namespace testmember
}  // namespace korvane
