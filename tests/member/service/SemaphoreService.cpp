// Semaphore handlers. init() sets the permits once; acquire() parks until enough permits are free and
// tryAcquire() waits up to its time-out; release() adds permits and lets parked acquirers through in arrival
// order. Negative permit counts are error 25.
#include "member/service/SemaphoreService.h"

#include <algorithm>
#include <cstdint>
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
constexpr int32_t kIllegalArgument = 25;

// Permit counts are 64-bit here; the answer caps them at the largest int.
void replyPermits(RequestContext& ctx, int64_t v) {
  replyInt(ctx, static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())));
}

// True (after answering error 25) when the count is negative.
bool refuseNegative(RequestContext& ctx, int32_t count, const char* what) {
  if (count >= 0) return false;
  ctx.replyError(kIllegalArgument, std::string(what) + " cannot be negative!");
  return true;
}

class SemaphoreTable : public std::enable_shared_from_this<SemaphoreTable> {
 public:
  bool init(const std::string& name, int32_t permits) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Semaphore& s = semaphores_[name];
      if (s.initialized) return false;
      s.initialized = true;
      s.permits = permits;
      answers = s.waiters.wake();
    }
    runAnswers(answers);
    return true;
  }
  int64_t available(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return semaphores_[name].permits;
  }
  int64_t drain(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    Semaphore& s = semaphores_[name];
    int64_t drained = s.permits;
    s.permits = 0;
    return drained;
  }
  void reduce(const std::string& name, int32_t reduction) {
    std::lock_guard<std::mutex> lock(mu_);
    Semaphore& s = semaphores_[name];
    s.permits = std::max<int64_t>(0, s.permits - reduction);
  }
  void release(const std::string& name, int32_t permits) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Semaphore& s = semaphores_[name];
      s.permits += permits;
      answers = s.waiters.wake();
    }
    runAnswers(answers);
  }

  // Takes the permits at once or parks the request; timeoutMs < 0 waits without limit, 0 not at all.
  void acquire(RequestContext& ctx, const std::string& name, int32_t permits, int64_t timeoutMs,
               std::function<void(RequestContext&)> granted, std::function<void(RequestContext&)> onTimeout) {
    std::unique_lock<std::mutex> lock(mu_);
    // The attempt runs only under mu_, so the table is alive; holding a shared pointer there would be a
    // cycle.
    takeOrPark(
        ctx, lock, [this, name]() -> WaitQueue& { return semaphores_[name].waiters; },
        [this, name, permits] { return takeLocked(name, permits); }, timeoutMs, std::move(granted),
        std::move(onTimeout), shared_from_this());
  }

  // Drops the semaphore; its parked acquisitions get error 15.
  void destroy(const std::string& name) {
    std::vector<std::shared_ptr<RequestContext>> parked;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = semaphores_.find(name);
      if (it == semaphores_.end()) return;
      parked = it->second.waiters.takeAll();
      semaphores_.erase(it);
    }
    answerDestroyed(parked, "Semaphore " + name);
  }

  // Drops the parked acquisitions of clients that are gone.
  void dropClosed() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& entry : semaphores_) entry.second.waiters.dropClosed();
  }

 private:
  struct Semaphore {
    bool initialized = false;
    int64_t permits = 0;
    WaitQueue waiters;
  };

  bool takeLocked(const std::string& name, int32_t permits) {
    Semaphore& s = semaphores_[name];
    if (s.permits < permits) return false;
    s.permits -= permits;
    return true;
  }

  std::mutex mu_;
  std::map<std::string, Semaphore> semaphores_;
};

using Table = std::shared_ptr<SemaphoreTable>;

void init(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreInitRequest>();
  if (refuseNegative(ctx, m.permits, "Permits")) return;
  replyBool(ctx, t.init(m.name, m.permits));
}

void acquire(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreAcquireRequest>();
  if (refuseNegative(ctx, m.permits, "Permits")) return;
  t.acquire(ctx, m.name, m.permits, -1, replyVoid, nullptr);
}

void tryAcquire(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreTryAcquireRequest>();
  if (refuseNegative(ctx, m.permits, "Permits")) return;
  // A negative time-out is no wait, like 0: the member never parks a try without bound.
  t.acquire(
      ctx, m.name, m.permits, m.timeout < 0 ? 0 : m.timeout, [](RequestContext& c) { replyBool(c, true); },
      [](RequestContext& c) { replyBool(c, false); });
}

void availablePermits(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreAvailablePermitsRequest>();
  replyPermits(ctx, t.available(m.name));
}

void drainPermits(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreDrainPermitsRequest>();
  replyPermits(ctx, t.drain(m.name));
}

void reducePermits(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreReducePermitsRequest>();
  if (refuseNegative(ctx, m.reduction, "Reduction")) return;
  t.reduce(m.name, m.reduction);
  replyVoid(ctx);
}

void release(SemaphoreTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::SemaphoreReleaseRequest>();
  if (refuseNegative(ctx, m.permits, "Permits")) return;
  t.release(m.name, m.permits);
  replyVoid(ctx);
}

Handler withTable(const Table& t, void (*f)(SemaphoreTable&, RequestContext&)) {
  return [t, f](RequestContext& ctx) { f(*t, ctx); };
}
}  // namespace

void installSemaphoreService(Dispatcher& d) {
  Table t = std::make_shared<SemaphoreTable>();
  d.cluster().hooks().onDestroy("kv:impl:semaphoreService",
                                [t](const std::string& name) { t->destroy(name); });
  d.cluster().hooks().onClientGone([t](const std::string&) { t->dropClosed(); });
  d.add(codec::SemaphoreInitRequest::kType, withTable(t, init));
  d.add(codec::SemaphoreAcquireRequest::kType, withTable(t, acquire));
  d.add(codec::SemaphoreAvailablePermitsRequest::kType, withTable(t, availablePermits));
  d.add(codec::SemaphoreDrainPermitsRequest::kType, withTable(t, drainPermits));
  d.add(codec::SemaphoreReducePermitsRequest::kType, withTable(t, reducePermits));
  d.add(codec::SemaphoreReleaseRequest::kType, withTable(t, release));
  d.add(codec::SemaphoreTryAcquireRequest::kType, withTable(t, tryAcquire));
}

}  // namespace testmember
}  // namespace korvane
