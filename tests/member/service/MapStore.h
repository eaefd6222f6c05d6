// The maps of a test cluster: entries keyed by the key blob's bytes, and key locks with their waiters.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Thread-safe; one mutex, never held while a waiter runs. Operations that change an entry refuse (kLocked)
// when another owner holds the key's lock; the caller then parks the request with parkIfLocked().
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

  Value get(const std::string& map, const Bytes& key);
  bool containsKey(const std::string& map, const Bytes& key);
  std::optional<EntryView> entryView(const std::string& map, const Bytes& key);
  // ttlMs > 0 expires the entry after that many milliseconds.
  Result<Value> put(const std::string& map, const Bytes& key, const Bytes& value, int64_t ttlMs,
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
  void clear();
  size_t size(const std::string& map);
  // Names of the maps that hold entries.
  std::vector<std::string> mapNames();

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
  using Entries = std::map<Bytes, Entry>;

  Entry* findLocked(const std::string& map, const Bytes& key);
  bool lockedByOtherLocked(const std::string& map, const Bytes& key, const LockOwner& owner);
  void storeLocked(const std::string& map, const Bytes& key, const Bytes& value, int64_t ttlMs);
  std::vector<std::function<void()>> releaseLocked(const std::string& map, const Bytes& key);
  static void runAll(std::vector<std::function<void()>>& waiters);

  std::mutex mu_;
  std::map<std::string, Entries> maps_;
  std::map<std::pair<std::string, Bytes>, Lock> locks_;
  uint64_t nextGeneration_ = 1;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPSTORE_H_
