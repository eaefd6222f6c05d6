// Map entries and key locks.
#include "member/service/MapStore.h"

#include <chrono>

namespace korvane {
namespace testmember {

namespace {
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

MapStore::Entry* MapStore::findLocked(const std::string& map, const Bytes& key) {
  auto m = maps_.find(map);
  if (m == maps_.end()) return nullptr;
  auto e = m->second.find(key);
  if (e == m->second.end()) return nullptr;
  if (e->second.expirationTime != 0 && e->second.expirationTime <= nowMs()) {
    m->second.erase(e);
    return nullptr;
  }
  return &e->second;
}

bool MapStore::lockedByOtherLocked(const std::string& map, const Bytes& key, const LockOwner& owner) {
  auto it = locks_.find(std::make_pair(map, key));
  return it != locks_.end() && it->second.count > 0 && !(it->second.owner == owner);
}

void MapStore::storeLocked(const std::string& map, const Bytes& key, const Bytes& value, int64_t ttlMs) {
  int64_t now = nowMs();
  Entry* e = findLocked(map, key);
  if (e == nullptr) {
    e = &maps_[map][key];
    e->creationTime = now;
  }
  e->value = value;
  e->lastUpdateTime = now;
  e->lastAccessTime = now;
  ++e->version;
  e->ttl = ttlMs;
  e->expirationTime = ttlMs > 0 ? now + ttlMs : 0;
}

MapStore::Value MapStore::get(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry* e = findLocked(map, key);
  if (e == nullptr) return std::nullopt;
  ++e->hits;
  e->lastAccessTime = nowMs();
  return e->value;
}

bool MapStore::containsKey(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  return findLocked(map, key) != nullptr;
}

std::optional<EntryView> MapStore::entryView(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry* e = findLocked(map, key);
  if (e == nullptr) return std::nullopt;
  EntryView v;
  v.key = key;
  v.value = e->value;
  v.cost = static_cast<int64_t>(key.size() + e->value.size());
  v.creationTime = e->creationTime;
  v.expirationTime = e->expirationTime;
  v.hits = e->hits;
  v.lastAccessTime = e->lastAccessTime;
  v.lastUpdateTime = e->lastUpdateTime;
  v.version = e->version;
  v.ttl = e->ttl;
  return v;
}

MapStore::Result<MapStore::Value> MapStore::put(const std::string& map, const Bytes& key, const Bytes& value,
                                                int64_t ttlMs, const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Value> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  if (Entry* e = findLocked(map, key)) r.value = e->value;
  storeLocked(map, key, value, ttlMs);
  return r;
}

MapStore::Result<MapStore::Value> MapStore::putIfAbsent(const std::string& map, const Bytes& key,
                                                        const Bytes& value, int64_t ttlMs,
                                                        const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Value> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  if (Entry* e = findLocked(map, key)) {
    r.value = e->value;
    return r;
  }
  storeLocked(map, key, value, ttlMs);
  return r;
}

MapStore::Result<MapStore::Value> MapStore::replace(const std::string& map, const Bytes& key,
                                                    const Bytes& value, const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Value> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  Entry* e = findLocked(map, key);
  if (e == nullptr) return r;
  r.value = e->value;
  storeLocked(map, key, value, e->ttl);
  return r;
}

MapStore::Result<bool> MapStore::replaceIfSame(const std::string& map, const Bytes& key,
                                               const Bytes& expected, const Bytes& value,
                                               const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<bool> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  Entry* e = findLocked(map, key);
  if (e == nullptr || e->value != expected) return r;
  storeLocked(map, key, value, e->ttl);
  r.value = true;
  return r;
}

MapStore::Result<MapStore::Value> MapStore::remove(const std::string& map, const Bytes& key,
                                                   const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Value> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  if (Entry* e = findLocked(map, key)) {
    r.value = e->value;
    maps_[map].erase(key);
  }
  return r;
}

MapStore::Result<bool> MapStore::removeIfSame(const std::string& map, const Bytes& key, const Bytes& expected,
                                              const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<bool> r;
  if (lockedByOtherLocked(map, key, owner)) {
    r.status = Status::kLocked;
    return r;
  }
  Entry* e = findLocked(map, key);
  if (e == nullptr || e->value != expected) return r;
  maps_[map].erase(key);
  r.value = true;
  return r;
}

bool MapStore::evict(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto l = locks_.find(std::make_pair(map, key));
  if (l != locks_.end() && l->second.count > 0) return false;
  if (findLocked(map, key) == nullptr) return false;
  maps_[map].erase(key);
  return true;
}

MapStore::Result<uint64_t> MapStore::lock(const std::string& map, const Bytes& key, const LockOwner& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<uint64_t> r;
  Lock& l = locks_[std::make_pair(map, key)];
  if (l.count > 0 && !(l.owner == owner)) {
    r.status = Status::kLocked;
    return r;
  }
  if (l.count == 0) l.owner = owner;
  ++l.count;
  l.generation = nextGeneration_++;
  r.value = l.generation;
  return r;
}

std::vector<std::function<void()>> MapStore::releaseLocked(const std::string& map, const Bytes& key) {
  std::vector<std::function<void()>> waiters;
  auto it = locks_.find(std::make_pair(map, key));
  if (it == locks_.end()) return waiters;
  waiters.swap(it->second.waiters);
  locks_.erase(it);
  return waiters;
}

void MapStore::runAll(std::vector<std::function<void()>>& waiters) {
  for (auto& w : waiters) w();
}

bool MapStore::unlock(const std::string& map, const Bytes& key, const LockOwner& owner) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(std::make_pair(map, key));
    if (it == locks_.end() || it->second.count == 0 || !(it->second.owner == owner)) return false;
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

void MapStore::expireLock(const std::string& map, const Bytes& key, uint64_t generation) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(std::make_pair(map, key));
    if (it == locks_.end() || it->second.generation != generation) return;
    waiters = releaseLocked(map, key);
  }
  runAll(waiters);
}

bool MapStore::isLocked(const std::string& map, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = locks_.find(std::make_pair(map, key));
  return it != locks_.end() && it->second.count > 0;
}

bool MapStore::parkIfLocked(const std::string& map, const Bytes& key, const LockOwner& owner,
                            std::function<void()> retry) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!lockedByOtherLocked(map, key, owner)) return false;
  locks_[std::make_pair(map, key)].waiters.push_back(std::move(retry));
  return true;
}

// Dropped waiters are destroyed after the mutex is let go: they hold requests and connections.
void MapStore::destroy(const std::string& map) {
  std::vector<Lock> dropped;
  Entries entries;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = maps_.find(map);
    if (m != maps_.end()) {
      entries.swap(m->second);
      maps_.erase(m);
    }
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

void MapStore::clear() {
  std::map<std::string, Entries> maps;
  std::map<std::pair<std::string, Bytes>, Lock> locks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    maps.swap(maps_);
    locks.swap(locks_);
  }
}

size_t MapStore::size(const std::string& map) {
  std::lock_guard<std::mutex> lock(mu_);
  auto m = maps_.find(map);
  return m == maps_.end() ? 0 : m->second.size();
}

std::vector<std::string> MapStore::mapNames() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& m : maps_) {
    if (!m.second.empty()) out.push_back(m.first);
  }
  return out;
}

}  // namespace testmember
}  // namespace korvane
