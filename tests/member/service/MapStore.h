// The maps of a test cluster: entries keyed by the key blob's bytes, key locks with their waiters,
// interceptor blobs, and the entry events every change produces.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/service/MapEventQueue.h"
#include "member/service/MapEventRegistry.h"
#include "member/wire/Bytes.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

// Who holds a key lock: the client and its thread.
struct LockOwner {
  std::string client;
  int64_t thread = 0;
  bool operator==(const LockOwner& o) const { return client == o.client && thread == o.thread; }
};

// Thread-safe; one mutex, never held while a waiter runs or an event is sent. Operations that change an
// entry refuse (kLocked) when another owner holds the key's lock; the caller then parks the request with
// parkIfLocked(). Every change is queued as an entry event under the mutex and sent after it, in the order
// of the changes, to the matching registrations of events(). An entry whose time to live ran out is removed
// (with an EXPIRED event) when it is next touched or by expireDue().
class MapStore {
 public:
  MapStore() = default;
  MapStore(const MapStore&) = delete;
  MapStore& operator=(const MapStore&) = delete;

  enum class Status { kDone, kLocked };
  template <typename T>
  struct Result {
    Status status = Status::kDone;
    T value{};
  };
  using Value = std::optional<Bytes>;
  using Entries = std::vector<std::pair<Bytes, Bytes>>;

  // Counts a hit.
  Value get(const std::string& map, const Bytes& key);
  // Counts a hit and lets `use` read the value (null when absent) under the store's mutex, so that a large
  // value is copied once, into the reply. `use` must not call the store.
  void read(const std::string& map, const Bytes& key, const std::function<void(const Bytes*)>& use);
  bool containsKey(const std::string& map, const Bytes& key);
  // Counts a hit.
  std::optional<EntryView> entryView(const std::string& map, const Bytes& key);
  // ttlMs > 0 expires the entry after that many milliseconds (from this store); 0 or less: never.
  Result<Value> put(const std::string& map, const Bytes& key, const Bytes& value, int64_t ttlMs,
                    const LockOwner& owner);
  // The same, taking `value` over once it is stored (it is left as it was when the key is locked).
  Result<Value> put(const std::string& map, const Bytes& key, Bytes&& value, int64_t ttlMs,
                    const LockOwner& owner);
  Result<Value> putIfAbsent(const std::string& map, const Bytes& key, const Bytes& value, int64_t ttlMs,
                            const LockOwner& owner);
  Result<Value> replace(const std::string& map, const Bytes& key, const Bytes& value, const LockOwner& owner);
  Result<bool> replaceIfSame(const std::string& map, const Bytes& key, const Bytes& expected,
                             const Bytes& value, const LockOwner& owner);
  Result<Value> remove(const std::string& map, const Bytes& key, const LockOwner& owner);
  Result<bool> removeIfSame(const std::string& map, const Bytes& key, const Bytes& expected,
                            const LockOwner& owner);
  // Removes the entry unless it is locked (by anyone); true when one was removed.
  bool evict(const std::string& map, const Bytes& key);
  // Removes the entry when its time to live has run out.
  void expireDue(const std::string& map, const Bytes& key);

  // Map-wide. clear removes every entry, evictAll the unlocked ones; each sends one map-wide event with the
  // count and returns it.
  bool containsValue(const std::string& map, const Bytes& value);
  Entries entries(const std::string& map);
  int32_t clearMap(const std::string& map);
  int32_t evictAll(const std::string& map);
  // Stores each entry (an event each), ignoring key locks.
  void putAll(const std::string& map, const Entries& entries);
  // The entries found, in the order of `keys`.
  Entries getAll(const std::string& map, const std::vector<Bytes>& keys);
  // Interceptors are kept as blobs and never run.
  void addInterceptor(const std::string& map, const std::string& id, const Bytes& interceptor);
  bool removeInterceptor(const std::string& map, const std::string& id);
  size_t interceptorCount(const std::string& map);

  // Takes or re-enters the lock; kLocked when another owner holds it. leaseMs > 0 gives a lease whose end
  // the caller enforces with expireLock(); the returned generation names this grant.
  Result<uint64_t> lock(const std::string& map, const Bytes& key, const LockOwner& owner);
  // False when the owner does not hold the lock.
  bool unlock(const std::string& map, const Bytes& key, const LockOwner& owner);
  void forceUnlock(const std::string& map, const Bytes& key);
  // Releases the lock if it is still the grant of `generation` (lease end).
  void expireLock(const std::string& map, const Bytes& key, uint64_t generation);
  bool isLocked(const std::string& map, const Bytes& key);

  // Files `retry` to run once the key's lock is released, when another owner holds it now: returns true.
  // Returns false (and files nothing) when the key is free for `owner`, so the caller can go again at once.
  bool parkIfLocked(const std::string& map, const Bytes& key, const LockOwner& owner,
                    std::function<void()> retry);

  // Drops a map with its locks; parked waiters are dropped unanswered.
  void destroy(const std::string& map);
  // Releases every key lock the client holds (it is gone), letting the parked waiters go again.
  void releaseLocksOf(const std::string& client);
  void clear();
  size_t size(const std::string& map);
  // Names of the maps that hold entries.
  std::vector<std::string> mapNames();

  MapEventRegistry& events() { return events_; }

 private:
  struct Entry {
    Bytes value;
    int64_t creationTime = 0;
    int64_t lastAccessTime = 0;
    int64_t lastUpdateTime = 0;
    int64_t hits = 0;
    int64_t version = 0;
    int64_t ttl = 0;
    int64_t expirationTime = 0;  // 0: never
  };
  struct Lock {
    LockOwner owner;
    int count = 0;
    uint64_t generation = 0;
    std::vector<std::function<void()>> waiters;
  };
  using EntryMap = std::map<Bytes, Entry>;

  Entry* findLocked(const std::string& map, const Bytes& key);
  bool lockedByOtherLocked(const std::string& map, const Bytes& key, const LockOwner& owner);
  bool keyLockedLocked(const std::string& map, const Bytes& key);
  // Unless another owner holds the key's lock (then kLocked): change(result value) under mu_, then the
  // events go out.
  template <typename T, typename Change>
  Result<T> changeUnlessLocked(const std::string& map, const Bytes& key, const LockOwner& owner,
                               Change change);
  // Stores and queues ADDED or UPDATED; returns the value it replaced.
  Value storeLocked(const std::string& map, const Bytes& key, Bytes value, int64_t ttlMs);
  // Erases and queues `type` with the removed value as old value.
  void eraseLocked(const std::string& map, const Bytes& key, int32_t type);
  void queueLocked(MapChange change);
  // Sends the queued events, oldest first; one sender at a time keeps their order.
  void sendEvents();
  std::vector<std::function<void()>> releaseLocked(const std::string& map, const Bytes& key);
  static void runAll(std::vector<std::function<void()>>& waiters);

  std::mutex mu_;
  std::map<std::string, EntryMap> maps_;
  std::map<std::pair<std::string, Bytes>, Lock> locks_;
  std::map<std::string, std::vector<std::pair<std::string, Bytes>>> interceptors_;
  uint64_t nextGeneration_ = 1;
  MapEventRegistry events_;
  MapEventQueue eventQueue_{mu_, events_};
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_
