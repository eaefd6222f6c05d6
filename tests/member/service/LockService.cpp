// Lock handlers. A lock is held by one owner, the client's uuid with a thread id, and counts re-entries.
// lock() and tryLock() with a time-out park until the lock is free; a lease ends the hold after that many
// milliseconds (the largest int64 means none). Unlocking by another owner is error 28.
#include "member/service/LockService.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"
#include "member/service/WaitQueue.h"

namespace korvane {
namespace testmember {

namespace {
constexpr int32_t kIllegalMonitorState = 28;
constexpr int64_t kNoLease = std::numeric_limits<int64_t>::max();
using Clock = std::chrono::steady_clock;

struct Owner {
  std::string client;
  int64_t thread = 0;
  bool operator==(const Owner& o) const { return client == o.client && thread == o.thread; }
};

Owner ownerOf(RequestContext& ctx, int64_t thread) { return Owner{ctx.clientUuid(), thread}; }

class LockTable : public std::enable_shared_from_this<LockTable> {
 public:
  bool isLocked(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return locks_[name].count > 0;
  }
  bool isLockedBy(const std::string& name, const Owner& owner) {
    std::lock_guard<std::mutex> lock(mu_);
    const Lock& l = locks_[name];
    return l.count > 0 && l.owner == owner;
  }
  int32_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return locks_[name].count;
  }
  // Milliseconds left of the lease, -1 when unlocked or held without a lease.
  int64_t remainingLease(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    const Lock& l = locks_[name];
    if (l.count == 0 || !l.hasLease) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(l.leaseEnd - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int64_t>(left);
  }

  // Takes the lock at once, or parks the request until it can; timeoutMs < 0 waits without limit, else
  // `onTimeout` answers after that long. `granted` answers once the lock is held.
  void acquire(RequestContext& ctx, const std::string& name, const Owner& owner, int64_t leaseMs,
               int64_t timeoutMs, std::function<void(RequestContext&)> granted,
               std::function<void(RequestContext&)> onTimeout) {
    Scheduler& scheduler = ctx.cluster().scheduler();
    std::unique_lock<std::mutex> lock(mu_);
    // The attempt runs only under mu_, so the table is alive; holding a shared pointer there would be a
    // cycle.
    takeOrPark(
        ctx, lock, [this, name]() -> WaitQueue& { return locks_[name].waiters; },
        [this, name, owner, leaseMs, &scheduler] { return takeLocked(name, owner, leaseMs, scheduler); },
        timeoutMs, std::move(granted), std::move(onTimeout), shared_from_this());
  }

  // False when `owner` does not hold the lock.
  bool unlock(const std::string& name, const Owner& owner) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Lock& l = locks_[name];
      if (l.count == 0 || !(l.owner == owner)) return false;
      if (--l.count == 0) answers = releaseLocked(l);
    }
    runAnswers(answers);
    return true;
  }

  void forceUnlock(const std::string& name) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Lock& l = locks_[name];
      if (l.count > 0) answers = releaseLocked(l);
    }
    runAnswers(answers);
  }

  // Drops the lock; its parked requests get error 15.
  void destroy(const std::string& name) {
    std::vector<std::shared_ptr<RequestContext>> parked;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = locks_.find(name);
      if (it == locks_.end()) return;
      parked = it->second.waiters.takeAll();
      locks_.erase(it);
    }
    answerDestroyed(parked, "Lock " + name);
  }

  // A client that is gone: its locks are released and its parked requests dropped.
  void releaseClient(const std::string& client) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& entry : locks_) {
        Lock& l = entry.second;
        l.waiters.dropClosed();
        if (l.count == 0 || l.owner.client != client) continue;
        std::vector<WaitQueue::Answer> woken = releaseLocked(l);
        answers.insert(answers.end(), std::make_move_iterator(woken.begin()),
                       std::make_move_iterator(woken.end()));
      }
    }
    runAnswers(answers);
  }

 private:
  struct Lock {
    Owner owner;
    int32_t count = 0;
    uint64_t generation = 0;  // names one grant, so that a lease end never releases a later hold
    bool hasLease = false;
    Clock::time_point leaseEnd;
    WaitQueue waiters;
  };

  bool takeLocked(const std::string& name, const Owner& owner, int64_t leaseMs, Scheduler& scheduler) {
    Lock& l = locks_[name];
    if (l.count > 0 && !(l.owner == owner)) return false;
    if (l.count == 0) {
      l.owner = owner;
      l.generation = nextGeneration_++;
    }
    ++l.count;
    l.hasLease = leaseMs > 0 && leaseMs != kNoLease;
    if (l.hasLease) {
      l.leaseEnd = Clock::now() + parkDelay(leaseMs);
      // A lease beyond the park limit is reported but never ends within a test.
      if (leaseMs <= kMaxParkMillis) {
        std::shared_ptr<LockTable> self = shared_from_this();
        uint64_t generation = l.generation;
        scheduler.schedule(parkDelay(leaseMs), [self, name, generation] { self->expire(name, generation); });
      }
    }
    return true;
  }

  void expire(const std::string& name, uint64_t generation) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Lock& l = locks_[name];
      if (l.count > 0 && l.generation == generation) answers = releaseLocked(l);
    }
    runAnswers(answers);
  }

  std::vector<WaitQueue::Answer> releaseLocked(Lock& l) {
    l.count = 0;
    l.hasLease = false;
    l.owner = Owner();
    return l.waiters.wake();
  }

  std::mutex mu_;
  std::map<std::string, Lock> locks_;
  uint64_t nextGeneration_ = 1;
};

using Table = std::shared_ptr<LockTable>;

void isLocked(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockIsLockedRequest>();
  replyBool(ctx, t.isLocked(m.name));
}

void isLockedByCurrentThread(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockIsLockedByCurrentThreadRequest>();
  replyBool(ctx, t.isLockedBy(m.name, ownerOf(ctx, m.threadId)));
}

void getLockCount(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockGetLockCountRequest>();
  replyInt(ctx, t.count(m.name));
}

void getRemainingLeaseTime(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockGetRemainingLeaseTimeRequest>();
  replyLong(ctx, t.remainingLease(m.name));
}

void lock(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockLockRequest>();
  t.acquire(ctx, m.name, ownerOf(ctx, m.threadId), m.leaseTime, -1, replyVoid, nullptr);
}

void tryLock(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockTryLockRequest>();
  // A negative time-out is no wait, like 0: the member never parks a try without bound.
  t.acquire(
      ctx, m.name, ownerOf(ctx, m.threadId), m.lease, m.timeout < 0 ? 0 : m.timeout,
      [](RequestContext& c) { replyBool(c, true); }, [](RequestContext& c) { replyBool(c, false); });
}

void unlock(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockUnlockRequest>();
  if (!t.unlock(m.name, ownerOf(ctx, m.threadId))) {
    ctx.replyError(kIllegalMonitorState, "Current thread is not owner of the lock!");
    return;
  }
  replyVoid(ctx);
}

void forceUnlock(LockTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::LockForceUnlockRequest>();
  t.forceUnlock(m.name);
  replyVoid(ctx);
}

Handler withTable(const Table& t, void (*f)(LockTable&, RequestContext&)) {
  return [t, f](RequestContext& ctx) { f(*t, ctx); };
}
}  // namespace

void installLockService(Dispatcher& d) {
  Table t = std::make_shared<LockTable>();
  d.cluster().hooks().onDestroy("kv:impl:lockService", [t](const std::string& name) { t->destroy(name); });
  d.cluster().hooks().onClientGone([t](const std::string& client) { t->releaseClient(client); });
  d.add(codec::LockIsLockedRequest::kType, withTable(t, isLocked));
  d.add(codec::LockIsLockedByCurrentThreadRequest::kType, withTable(t, isLockedByCurrentThread));
  d.add(codec::LockGetLockCountRequest::kType, withTable(t, getLockCount));
  d.add(codec::LockGetRemainingLeaseTimeRequest::kType, withTable(t, getRemainingLeaseTime));
  d.add(codec::LockLockRequest::kType, withTable(t, lock));
  d.add(codec::LockTryLockRequest::kType, withTable(t, tryLock));
  d.add(codec::LockUnlockRequest::kType, withTable(t, unlock));
  d.add(codec::LockForceUnlockRequest::kType, withTable(t, forceUnlock));
}

}  // namespace testmember
}  // namespace korvane
