// Parked requests of one object.
#include "member/service/WaitQueue.h"

#include <algorithm>
#include <utility>

#include "member/server/MemberConnection.h"
#include "member/server/RequestContext.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace testmember {

// Parks requests until an object's state changes or their time runs out. takeOrPark tries at once
// and otherwise queues a waiter; wake later retries the waiters and hands back answers, which
// runAnswers sends once the store's mutex is free. A timer and wake may compete for one waiter,
// but both take it out under that mutex, so only one of them answers. parkDelay bounds the timer:
// -5 gives 0, and two days are cut to one.
std::chrono::milliseconds parkDelay(int64_t millis) {
  return std::chrono::milliseconds(std::max<int64_t>(0, std::min(millis, kMaxParkMillis)));
}

uint64_t WaitQueue::add(std::shared_ptr<RequestContext> request, Attempt attempt, Answer granted) {
  // Ids are not reused within a queue, so a late timer cannot remove a newer waiter.
  uint64_t id = nextId_++;
  waiters_.push_back(Waiter{id, std::move(request), std::move(attempt), std::move(granted)});
  return id;
}

std::vector<WaitQueue::Answer> WaitQueue::wake() {
  std::vector<Answer> answers;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    // Tested before the attempt, because a successful attempt takes what it waited for and would
    // give it to a client that is gone.
    if (it->request->connection().closed()) {
      it = waiters_.erase(it);
    } else if (it->attempt()) {
      answers.push_back(std::move(it->granted));
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  return answers;
}

bool WaitQueue::remove(uint64_t id) {
  auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
  // A missing id means the waiter was already let through, dropped or taken out, and tells the
  // timer to stay silent.
  if (it == waiters_.end()) return false;
  waiters_.erase(it);
  return true;
}

void WaitQueue::dropClosed() {
  waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                [](const Waiter& w) { return w.request->connection().closed(); }),
                 waiters_.end());
}

std::vector<std::shared_ptr<RequestContext>> WaitQueue::takeAll() {
  std::vector<std::shared_ptr<RequestContext>> requests;
  for (Waiter& w : waiters_) requests.push_back(std::move(w.request));
  // Discards the attempts and answers too; timers still pending will not find their ids in the
  // emptied queue.
  waiters_.clear();
  return requests;
}

void answerDestroyed(std::vector<std::shared_ptr<RequestContext>>& requests, const std::string& what) {
  for (const std::shared_ptr<RequestContext>& r : requests) {
    if (!r->connection().closed()) r->replyError(kObjectDestroyedError, what + " was destroyed");
  }
  requests.clear();
}

void takeOrPark(RequestContext& ctx, std::unique_lock<std::mutex>& lock, std::function<WaitQueue&()> waiters,
                WaitQueue::Attempt attempt, int64_t timeoutMs, std::function<void(RequestContext&)> granted,
                std::function<void(RequestContext&)> onTimeout, std::shared_ptr<void> keepAlive) {
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  if (attempt()) {
    lock.unlock();
    granted(ctx);
    return;
  }
  if (timeoutMs == 0) {
    lock.unlock();
    onTimeout(ctx);
    return;
  }
  // Deferred while the mutex is still held, so no wake can grant the request before it is marked.
  // On this path the lock is still held at return, unlike the two immediate answers above.
  ctx.defer();
  // The request is copied, not moved, since the time-out task below needs it as well.
  uint64_t id = waiters().add(request, std::move(attempt), [request, granted] { granted(*request); });
  if (timeoutMs > 0) {
    // A raw pointer outlives the caller's lock object; the mutex itself must stay alive through
    // keepAlive, which the task captures.
    std::mutex* mu = lock.mutex();
    ctx.cluster().scheduler().schedule(parkDelay(timeoutMs),
                                       [keepAlive, mu, waiters, id, request, onTimeout] {
                                         bool waiting;
                                         {
                                           std::lock_guard<std::mutex> l(*mu);
                                           // The queue is looked up again through waiters()
                                           // instead of keeping a reference from the time of
                                           // parking.
                                           waiting = waiters().remove(id);
                                         }
                                         if (waiting) onTimeout(*request);
                                       });
  }
}

void runAnswers(std::vector<WaitQueue::Answer>& answers) {
  for (WaitQueue::Answer& a : answers) a();
  // Releases the requests the answers captured and keeps a second call from answering twice.
  answers.clear();
}

}  // namespace testmember
}  // namespace korvane
