// Latch handlers. trySetCount() sets the count only while it is 0; countDown() lowers it while above 0 and,
// reaching 0, answers every parked await with true; an await still parked at its time-out answers false.
#include "member/service/CountDownLatchService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

class LatchTable : public std::enable_shared_from_this<LatchTable> {
 public:
  bool trySetCount(const std::string& name, int32_t count) {
    std::lock_guard<std::mutex> lock(mu_);
    Latch& l = latches_[name];
    if (l.count != 0) return false;
    l.count = count;
    return true;
  }
  int32_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return latches_[name].count;
  }
  void countDown(const std::string& name) {
    std::vector<WaitQueue::Answer> answers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Latch& l = latches_[name];
      if (l.count == 0) return;
      if (--l.count == 0) answers = l.waiters.wake();
    }
    runAnswers(answers);
  }

  void await(RequestContext& ctx, const std::string& name, int64_t timeoutMs) {
    std::shared_ptr<RequestContext> request = ctx.shared_from_this();
    std::unique_lock<std::mutex> lock(mu_);
    Latch& l = latches_[name];
    if (l.count == 0 || timeoutMs <= 0) {
      bool open = l.count == 0;
      lock.unlock();
      replyBool(ctx, open);
      return;
    }
    ctx.defer();
    // The attempt runs only under mu_, so the table is alive; holding a shared pointer there would be a
    // cycle.
    uint64_t id = l.waiters.add(
        request, [this, name] { return latches_[name].count == 0; },
        [request] { replyBool(*request, true); });
    std::shared_ptr<LatchTable> self = shared_from_this();
    ctx.cluster().scheduler().schedule(parkDelay(timeoutMs), [self, name, id, request] {
      bool waiting;
      {
        std::lock_guard<std::mutex> l(self->mu_);
        waiting = self->latches_[name].waiters.remove(id);
      }
      if (waiting) replyBool(*request, false);
    });
  }

  // Drops the latch; its parked awaits get error 15.
  void destroy(const std::string& name) {
    std::vector<std::shared_ptr<RequestContext>> parked;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = latches_.find(name);
      if (it == latches_.end()) return;
      parked = it->second.waiters.takeAll();
      latches_.erase(it);
    }
    answerDestroyed(parked, "CountDownLatch " + name);
  }

  // Drops the parked awaits of clients that are gone.
  void dropClosed() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& entry : latches_) entry.second.waiters.dropClosed();
  }

 private:
  struct Latch {
    int32_t count = 0;
    WaitQueue waiters;
  };
  std::mutex mu_;
  std::map<std::string, Latch> latches_;
};

using Table = std::shared_ptr<LatchTable>;

void await(LatchTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::CountDownLatchAwaitRequest>();
  t.await(ctx, m.name, m.timeout);
}

void countDown(LatchTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::CountDownLatchCountDownRequest>();
  t.countDown(m.name);
  replyVoid(ctx);
}

void getCount(LatchTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::CountDownLatchGetCountRequest>();
  replyInt(ctx, t.count(m.name));
}

void trySetCount(LatchTable& t, RequestContext& ctx) {
  auto m = ctx.decode<codec::CountDownLatchTrySetCountRequest>();
  if (m.count < 0) {
    ctx.replyError(kIllegalArgument, "Count cannot be negative!");
    return;
  }
  replyBool(ctx, t.trySetCount(m.name, m.count));
}

Handler withTable(const Table& t, void (*f)(LatchTable&, RequestContext&)) {
  return [t, f](RequestContext& ctx) { f(*t, ctx); };
}
}  // namespace

void installCountDownLatchService(Dispatcher& d) {
  Table t = std::make_shared<LatchTable>();
  // Latches travel under the atomic long service's name; the member cannot tell the two apart.
  for (const char* service : {"kv:impl:countDownLatchService", "kv:impl:atomicLongService"}) {
    d.cluster().hooks().onDestroy(service, [t](const std::string& name) { t->destroy(name); });
  }
  d.cluster().hooks().onClientGone([t](const std::string&) { t->dropClosed(); });
  d.add(codec::CountDownLatchAwaitRequest::kType, withTable(t, await));
  d.add(codec::CountDownLatchCountDownRequest::kType, withTable(t, countDown));
  d.add(codec::CountDownLatchGetCountRequest::kType, withTable(t, getCount));
  d.add(codec::CountDownLatchTrySetCountRequest::kType, withTable(t, trySetCount));
}

}  // namespace testmember
}  // namespace korvane
