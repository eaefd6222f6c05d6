// The multimaps of a test cluster: per key, distinct values (compared by their blob bytes) in insertion
// order; per-key locks owned by (client, thread id) with leases and parked waiters; and the entry events of
// every change.
#ifndef KORVANE_TESTMEMBER_SERVICE_MULTIMAPSTORE_H_
#define KORVANE_TESTMEMBER_SERVICE_MULTIMAPSTORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "member/service/MapEventQueue.h"
#include "member/service/MapEventRegistry.h"
#include "member/service/MapStore.h"
#include "member/service/WaitQueue.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class RequestContext;
class Scheduler;

// Thread-safe; one mutex, never held while an answer runs or an event is sent. A change of a key that another
// owner has locked is parked on the key's lock until the lock is released, without a time-out (like the
// member's map writes); reads never wait. Events are queued under the mutex and sent after it, oldest first,
// before the answer of the change that made them. Parked requests are answered on whichever thread lets them
// through (an unlock, a lease end, a time-out); a parked request whose connection closed is dropped.
class MultiMapStore {
 public:
  using Values = std::vector<Bytes>;
  using Entries = std::vector<std::pair<Bytes, Bytes>>;
  // Answers a request; runs outside the mutex.
  template <typename T>
  using Reply = std::function<void(RequestContext&, const T&)>;
  using Done = std::function<void(RequestContext&)>;

  MultiMapStore() = default;
  MultiMapStore(const MultiMapStore&) = delete;
  MultiMapStore& operator=(const MultiMapStore&) = delete;

  // Reads. The values of a key come in insertion order; keys in byte order.
  Values get(const std::string& multiMap, const Bytes& key);
  bool containsKey(const std::string& multiMap, const Bytes& key);
  bool containsValue(const std::string& multiMap, const Bytes& value);
  bool containsEntry(const std::string& multiMap, const Bytes& key, const Bytes& value);
  // Every value of every key.
  int32_t size(const std::string& multiMap);
  int32_t valueCount(const std::string& multiMap, const Bytes& key);
  Values keys(const std::string& multiMap);
  Values values(const std::string& multiMap);
  Entries entries(const std::string& multiMap);
  bool isLocked(const std::string& multiMap, const Bytes& key);

  // Changes of one key, made once no other owner holds its lock; `reply` gets the result. put: false when
  // the key already had the value (ADDED event otherwise). removeEntry: whether the pair was there (REMOVED
  // with the value as old value). remove: the key's values, all removed (one REMOVED each).
  void put(RequestContext& ctx, const std::string& multiMap, const Bytes& key, const Bytes& value,
           const LockOwner& owner, Reply<bool> reply);
  void removeEntry(RequestContext& ctx, const std::string& multiMap, const Bytes& key, const Bytes& value,
                   const LockOwner& owner, Reply<bool> reply);
  void remove(RequestContext& ctx, const std::string& multiMap, const Bytes& key, const LockOwner& owner,
              Reply<Values> reply);

  // Takes or re-enters the key's lock, then `granted`; while another owner holds it the request parks:
  // timeoutMs < 0 without limit, 0 not at all, else at most that long, after which `onTimeout` answers.
  // leaseMs > 0 ends the hold after that many milliseconds (a lease beyond kMaxParkMillis never ends).
  void lock(RequestContext& ctx, const std::string& multiMap, const Bytes& key, const LockOwner& owner,
            int64_t leaseMs, int64_t timeoutMs, Done granted, Done onTimeout);
  // Counts one re-entry down; false when `owner` does not hold the lock.
  bool unlock(const std::string& multiMap, const Bytes& key, const LockOwner& owner);
  // Releases the lock whoever holds it.
  void forceUnlock(const std::string& multiMap, const Bytes& key);

  // Removes every value, whatever the locks; one map-wide CLEAR_ALL event with the count of values removed,
  // which is returned.
  int32_t clearMultiMap(const std::string& multiMap);
  // Drops the multimap's values, without events; its locks and registrations stay.
  void destroy(const std::string& multiMap);
  // Releases every key lock the client holds (it is gone), letting the parked waiters through.
  void releaseLocksOf(const std::string& client);
  // Everything, locks and parked requests too (they stay unanswered).
  void clear();
  std::vector<std::string> multiMapNames();

  // Registrations of the multimaps' entry listeners (event flags: every type).
  MapEventRegistry& events() { return events_; }

 private:
  using Key = std::pair<std::string, Bytes>;
  struct Lock {
    LockOwner owner;
    int32_t count = 0;
    uint64_t generation = 0;  // names one grant, so that a lease end never releases a later hold
    WaitQueue waiters;
  };
  using ValueMap = std::map<Bytes, Values>;

  // Runs `attempt` under the mutex; while it refuses, parks the request on the key's lock (see lock()).
  void whenFree(RequestContext& ctx, const Key& key, WaitQueue::Attempt attempt, WaitQueue::Answer answer,
                int64_t timeoutMs, WaitQueue::Answer onTimeout);
  bool lockedByOtherLocked(const Key& key, const LockOwner& owner);
  bool takeLocked(const Key& key, const LockOwner& owner, int64_t leaseMs, Scheduler& scheduler);
  void expire(const Key& key, uint64_t generation);
  // Frees the lock and lets through the waiters that can go now; returns their answers.
  std::vector<WaitQueue::Answer> releaseLocked(const Key& key);
  // Forgets a lock that nobody holds or waits for.
  void dropIfUnusedLocked(const Key& key);
  Values* valuesLocked(const std::string& multiMap, const Bytes& key);
  void queueLocked(MapChange change);
  // Sends the queued events, oldest first; one sender at a time keeps their order.
  void sendEvents();
  // After a change outside the mutex: the events first, then the answers.
  void finish(std::vector<WaitQueue::Answer>& answers);

  std::mutex mu_;
  std::map<std::string, ValueMap> multiMaps_;
  std::map<Key, Lock> locks_;
  uint64_t nextGeneration_ = 1;
  MapEventRegistry events_;
  MapEventQueue eventQueue_{mu_, events_};
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MULTIMAPSTORE_H_
