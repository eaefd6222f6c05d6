// Multimap values, per-key locks with their parked requests, and the queue of entry events.
#include "member/service/MultiMapStore.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>

#include "member/server/RequestContext.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace testmember {

namespace {
// Keeps multimap values and per-key locks under one mutex. A change or lock request for one key
// becomes an attempt closure, which whenFree runs at once or, if another owner holds the key,
// parks on that key's lock. Every way a hold ends passes through releaseLocked, which lets parked
// attempts run again and collects the answers of those that got through. The public callers then
// leave the mutex and call finish, which sends the queued events before running the answers.
// Methods whose names end in Locked expect the caller to hold mu_.
MapChange entryChange(const std::string& multiMap, int32_t type, const Bytes& key) {
  MapChange change;
  change.map = multiMap;
  change.type = type;
  change.key = key;
  return change;
}
}  // namespace

// Uses find rather than operator[], so a lookup never creates an empty multimap or key. The
// pointer leads into the map: it is good only while mu_ is held and the key is not erased.
MultiMapStore::Values* MultiMapStore::valuesLocked(const std::string& multiMap, const Bytes& key) {
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return nullptr;
  auto k = m->second.find(key);
  return k == m->second.end() ? nullptr : &k->second;
}

// Copies the list while the mutex is held, so the caller's result is unaffected by later changes.
// An unknown multimap or key gives an empty list.
MultiMapStore::Values MultiMapStore::get(const std::string& multiMap, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  Values* values = valuesLocked(multiMap, key);
  return values != nullptr ? *values : Values();
}

// Presence of the key is enough, because removeEntry and remove erase a key together with its last
// value; no key is kept with an empty list.
bool MultiMapStore::containsKey(const std::string& multiMap, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  return valuesLocked(multiMap, key) != nullptr;
}

bool MultiMapStore::containsValue(const std::string& multiMap, const Bytes& value) {
  std::lock_guard<std::mutex> lock(mu_);
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return false;
  for (const auto& entry : m->second) {
    if (std::find(entry.second.begin(), entry.second.end(), value) != entry.second.end()) return true;
  }
  return false;
}

bool MultiMapStore::containsEntry(const std::string& multiMap, const Bytes& key, const Bytes& value) {
  std::lock_guard<std::mutex> lock(mu_);
  Values* values = valuesLocked(multiMap, key);
  return values != nullptr && std::find(values->begin(), values->end(), value) != values->end();
}

int32_t MultiMapStore::size(const std::string& multiMap) {
  std::lock_guard<std::mutex> lock(mu_);
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return 0;
  size_t n = 0;
  // Counts pairs, not keys: one key with three values and another with two give 5.
  for (const auto& entry : m->second) n += entry.second.size();
  return static_cast<int32_t>(n);
}

int32_t MultiMapStore::valueCount(const std::string& multiMap, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  Values* values = valuesLocked(multiMap, key);
  return values != nullptr ? static_cast<int32_t>(values->size()) : 0;
}

MultiMapStore::Values MultiMapStore::keys(const std::string& multiMap) {
  std::lock_guard<std::mutex> lock(mu_);
  Values out;
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return out;
  for (const auto& entry : m->second) out.push_back(entry.first);
  return out;
}

MultiMapStore::Values MultiMapStore::values(const std::string& multiMap) {
  std::lock_guard<std::mutex> lock(mu_);
  Values out;
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return out;
  // A value stored under two keys appears twice, since values are distinct only within one key.
  for (const auto& entry : m->second) out.insert(out.end(), entry.second.begin(), entry.second.end());
  return out;
}

MultiMapStore::Entries MultiMapStore::entries(const std::string& multiMap) {
  std::lock_guard<std::mutex> lock(mu_);
  Entries out;
  auto m = multiMaps_.find(multiMap);
  if (m == multiMaps_.end()) return out;
  for (const auto& entry : m->second) {
    for (const Bytes& value : entry.second) out.emplace_back(entry.first, value);
  }
  return out;
}

bool MultiMapStore::isLocked(const std::string& multiMap, const Bytes& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = locks_.find(Key(multiMap, key));
  // An entry of locks_ means a hold only while its count is above zero, so finding the entry does
  // not suffice.
  return it != locks_.end() && it->second.count > 0;
}

void MultiMapStore::put(RequestContext& ctx, const std::string& multiMap, const Bytes& key,
                        const Bytes& value, const LockOwner& owner, Reply<bool> reply) {
  // The attempt may run long after put has returned, on the thread that frees the key. The result
  // therefore lives in shared memory owned by both the attempt and the answer.
  auto added = std::make_shared<bool>(false);
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  // The limit of -1 parks the request for as long as the key is held by another owner; whenFree
  // then never calls the time-out answer, which is why it may be null.
  whenFree(
      ctx, Key(multiMap, key),
      [this, multiMap, key, value, owner, added] {
        // False means refused and leaves the request parked; true means finished, whatever the
        // result. The check comes before any change because a refused attempt is run again later.
        if (lockedByOtherLocked(Key(multiMap, key), owner)) return false;
        Values& values = multiMaps_[multiMap][key];
        // With values [a, b], putting b changes nothing, queues no event and replies false;
        // putting c gives [a, b, c] and replies true.
        if (std::find(values.begin(), values.end(), value) == values.end()) {
          values.push_back(value);
          *added = true;
          MapChange change = entryChange(multiMap, kEntryAdded, key);
          change.value = value;
          queueLocked(std::move(change));
        }
        return true;
      },
      [request, added, reply] { reply(*request, *added); }, -1, nullptr);
}

void MultiMapStore::removeEntry(RequestContext& ctx, const std::string& multiMap, const Bytes& key,
                                const Bytes& value, const LockOwner& owner, Reply<bool> reply) {
  auto removed = std::make_shared<bool>(false);
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  whenFree(
      ctx, Key(multiMap, key),
      [this, multiMap, key, value, owner, removed] {
        if (lockedByOtherLocked(Key(multiMap, key), owner)) return false;
        Values* values = valuesLocked(multiMap, key);
        if (values == nullptr) return true;
        auto it = std::find(values->begin(), values->end(), value);
        if (it == values->end()) return true;
        values->erase(it);
        // The last value takes its key with it, which containsKey and keys rely on. This also
        // destroys the list that values points to, so neither values nor the iterator may be used
        // afterwards. The multimap itself stays, even if it has no keys left.
        if (values->empty()) multiMaps_[multiMap].erase(key);
        *removed = true;
        MapChange change = entryChange(multiMap, kEntryRemoved, key);
        change.oldValue = value;
        queueLocked(std::move(change));
        return true;
      },
      [request, removed, reply] { reply(*request, *removed); }, -1, nullptr);
}

void MultiMapStore::remove(RequestContext& ctx, const std::string& multiMap, const Bytes& key,
                           const LockOwner& owner, Reply<Values> reply) {
  auto removed = std::make_shared<Values>();
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  whenFree(
      ctx, Key(multiMap, key),
      [this, multiMap, key, owner, removed] {
        if (lockedByOtherLocked(Key(multiMap, key), owner)) return false;
        Values* values = valuesLocked(multiMap, key);
        if (values == nullptr) return true;
        *removed = std::move(*values);
        // The values were moved out first, so erasing the key destroys only the emptied list, and
        // the events below are built from the moved values in insertion order.
        multiMaps_[multiMap].erase(key);
        for (const Bytes& value : *removed) {
          MapChange change = entryChange(multiMap, kEntryRemoved, key);
          change.oldValue = value;
          queueLocked(std::move(change));
        }
        return true;
      },
      [request, removed, reply] { reply(*request, *removed); }, -1, nullptr);
}

void MultiMapStore::lock(RequestContext& ctx, const std::string& multiMap, const Bytes& key,
                         const LockOwner& owner, int64_t leaseMs, int64_t timeoutMs, Done granted,
                         Done onTimeout) {
  // The attempt can run again when some other request frees the key, so it captures the scheduler
  // and a copy of the key instead of relying on this call's references.
  Scheduler* scheduler = &ctx.cluster().scheduler();
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  const Key k(multiMap, key);
  // The lock is taken inside the attempt, so a lease starts at the grant: a request that waits 3
  // seconds with a 10 second lease still holds the key for 10 seconds.
  whenFree(
      ctx, k, [this, k, owner, leaseMs, scheduler] { return takeLocked(k, owner, leaseMs, *scheduler); },
      [request, granted] { granted(*request); }, timeoutMs,
      [request, onTimeout] {
        if (onTimeout) onTimeout(*request);
      });
}

bool MultiMapStore::unlock(const std::string& multiMap, const Bytes& key, const LockOwner& owner) {
  std::vector<WaitQueue::Answer> answers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const Key k(multiMap, key);
    auto it = locks_.find(k);
    // A free key and a key of another owner are both refused without any change, so there are no
    // waiters to wake and finish is not needed.
    if (it == locks_.end() || it->second.count == 0 || !(it->second.owner == owner)) return false;
    // Only the last unlock frees the key: after two lock calls by one owner, the first unlock
    // leaves the count at 1 and wakes nobody.
    if (--it->second.count == 0) answers = releaseLocked(k);
  }
  finish(answers);
  return true;
}

void MultiMapStore::forceUnlock(const std::string& multiMap, const Bytes& key) {
  std::vector<WaitQueue::Answer> answers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const Key k(multiMap, key);
    auto it = locks_.find(k);
    // Ends the whole hold whatever its count, so an owner that entered three times loses all three
    // at once. A key that is not held is left alone.
    if (it != locks_.end() && it->second.count > 0) answers = releaseLocked(k);
  }
  finish(answers);
}

void MultiMapStore::releaseLocksOf(const std::string& client) {
  std::vector<WaitQueue::Answer> answers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The keys are collected before anything is released, because releaseLocked may erase entries
    // of locks_ and would invalidate the iterator of the loop.
    std::vector<Key> held;
    for (auto& entry : locks_) {
      // Done for every key, not just those of this client, and before the releases, so that a
      // freed lock is not handed to a request whose connection is closed.
      entry.second.waiters.dropClosed();
      if (entry.second.count > 0 && entry.second.owner.client == client) held.push_back(entry.first);
    }
    for (const Key& key : held) {
      std::vector<WaitQueue::Answer> woken = releaseLocked(key);
      answers.insert(answers.end(), std::make_move_iterator(woken.begin()),
                     std::make_move_iterator(woken.end()));
    }
  }
  finish(answers);
}

int32_t MultiMapStore::clearMultiMap(const std::string& multiMap) {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto m = multiMaps_.find(multiMap);
    if (m != multiMaps_.end()) {
      for (const auto& entry : m->second) count += entry.second.size();
      multiMaps_.erase(m);
    }
    // The event is queued even when the multimap is unknown or empty, with a count of 0. Locks and
    // parked requests are not touched.
    MapChange change;
    change.map = multiMap;
    change.type = kMapCleared;
    change.affected = static_cast<int32_t>(count);
    queueLocked(std::move(change));
  }
  sendEvents();
  return static_cast<int32_t>(count);
}

void MultiMapStore::destroy(const std::string& multiMap) {
  std::lock_guard<std::mutex> lock(mu_);
  multiMaps_.erase(multiMap);
}

void MultiMapStore::clear() {
  // Destroyed outside the mutex: the parked requests go with the locks.
  std::map<std::string, ValueMap> multiMaps;
  std::map<Key, Lock> locks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    multiMaps.swap(multiMaps_);
    // Timers already scheduled find no entry and do nothing. nextGeneration_ is not reset, so an
    // old lease timer cannot match a hold taken on the same key after the clear.
    locks.swap(locks_);
    eventQueue_.clearLocked();
  }
}

std::vector<std::string> MultiMapStore::multiMapNames() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  for (const auto& m : multiMaps_) {
    // Removing the last key leaves an empty multimap behind, which is not listed.
    if (!m.second.empty()) names.push_back(m.first);
  }
  return names;
}

// Ends in one of three ways: the attempt succeeds and is answered here, the request times out at
// once, or it is parked. A caller that passes a limit of 0 or more must supply onTimeout, as it is
// called without a null check.
void MultiMapStore::whenFree(RequestContext& ctx, const Key& key, WaitQueue::Attempt attempt,
                             WaitQueue::Answer answer, int64_t timeoutMs, WaitQueue::Answer onTimeout) {
  uint64_t id = 0;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (attempt()) {
      // The mutex is released before events and answers run, and the events go first so that
      // listeners are sent a change before its requester gets the reply.
      lock.unlock();
      sendEvents();
      answer();
      return;
    }
    if (timeoutMs == 0) {
      lock.unlock();
      onTimeout();
      return;
    }
    // The request is deferred before it enters the queue and while the mutex is still held, so no
    // other thread can wake and answer it too early.
    ctx.defer();
    // A refused attempt means another owner holds the key, so its lock exists.
    id = locks_[key].waiters.add(ctx.shared_from_this(), std::move(attempt), std::move(answer));
  }
  if (timeoutMs < 0) return;
  // The key may be freed before this timer is even scheduled. The timer answers only if it removes
  // the request from the queue itself, so a request that was let through does not get a second
  // answer.
  ctx.cluster().scheduler().schedule(parkDelay(timeoutMs), [this, key, id, onTimeout] {
    bool waiting = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = locks_.find(key);
      if (it != locks_.end()) {
        waiting = it->second.waiters.remove(id);
        dropIfUnusedLocked(key);
      }
    }
    if (waiting) onTimeout();
  });
}

// False for a free key and for the owner's own hold, which lets the holder re-enter the lock and
// change the key it has locked.
bool MultiMapStore::lockedByOtherLocked(const Key& key, const LockOwner& owner) {
  auto it = locks_.find(key);
  return it != locks_.end() && it->second.count > 0 && !(it->second.owner == owner);
}

bool MultiMapStore::takeLocked(const Key& key, const LockOwner& owner, int64_t leaseMs,
                               Scheduler& scheduler) {
  if (lockedByOtherLocked(key, owner)) return false;
  Lock& l = locks_[key];
  if (l.count == 0) l.owner = owner;
  ++l.count;
  // Every grant is a new generation: a re-entry replaces the lease of the earlier one (or ends it).
  l.generation = nextGeneration_++;
  // Without a positive lease, or with one beyond the limit, no timer is set and the hold lasts
  // until it is released.
  if (leaseMs > 0 && leaseMs <= kMaxParkMillis) {
    const uint64_t generation = l.generation;
    scheduler.schedule(parkDelay(leaseMs), [this, key, generation] { expire(key, generation); });
  }
  return true;
}

void MultiMapStore::expire(const Key& key, uint64_t generation) {
  std::vector<WaitQueue::Answer> answers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(key);
    // If a lock is granted as generation 7 with a lease and then re-entered as 8 without one, the
    // timer for 7 finds 8 and does nothing. A match ends the whole hold, re-entries included.
    if (it != locks_.end() && it->second.count > 0 && it->second.generation == generation) {
      answers = releaseLocked(key);
    }
  }
  finish(answers);
}

// The count must be zero before wake, since the parked attempts test it. A woken lock request
// takes the key again through takeLocked, and other owners' attempts after it are refused and stay
// parked. The reference stays valid meanwhile because map nodes do not move.
std::vector<WaitQueue::Answer> MultiMapStore::releaseLocked(const Key& key) {
  Lock& l = locks_[key];
  l.count = 0;
  l.owner = LockOwner();
  std::vector<WaitQueue::Answer> answers = l.waiters.wake();
  // Comes after wake, which decides whether the lock has a new holder or remaining waiters. The
  // entry may be gone afterwards, so the reference above must not be used again.
  dropIfUnusedLocked(key);
  return answers;
}

void MultiMapStore::dropIfUnusedLocked(const Key& key) {
  auto it = locks_.find(key);
  if (it != locks_.end() && it->second.count == 0 && it->second.waiters.size() == 0) locks_.erase(it);
}

void MultiMapStore::queueLocked(MapChange change) { eventQueue_.queueLocked(std::move(change)); }

void MultiMapStore::sendEvents() { eventQueue_.send(); }

// Must be called without the mutex. Attempts that were just woken may have queued events of their
// own, and these are sent before the answers too.
void MultiMapStore::finish(std::vector<WaitQueue::Answer>& answers) {
  sendEvents();
  runAnswers(answers);
}

}  // namespace testmember
}  // namespace korvane
