// Requests parked on one object of the member (a lock, a semaphore, a latch) until a change of the object's
// state lets them through or their time-out passes; the member's other requests go on meanwhile.
#ifndef KORVANE_TESTMEMBER_SERVICE_WAITQUEUE_H_
#define KORVANE_TESTMEMBER_SERVICE_WAITQUEUE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {
namespace testmember {

class RequestContext;

// The longest a parked request waits for its time-out; longer time-outs are cut to this. Requests without a
// time-out wait until they are let through or the cluster shuts down.
constexpr int64_t kMaxParkMillis = 24LL * 60 * 60 * 1000;

// A time-out in milliseconds as a scheduler delay: negative gives 0, more than kMaxParkMillis is cut.
std::chrono::milliseconds parkDelay(int64_t millis);

// Not thread-safe: the store that owns the object guards the queue with its own mutex, and runs the answers
// handed back after releasing that mutex. Each waiter is let through or removed at most once.
class WaitQueue {
 public:
  // Runs under the store's mutex: true when the waiter may go (it has taken what it waited for).
  using Attempt = std::function<bool()>;
  // Runs outside the store's mutex: sends the waiter's answer.
  using Answer = std::function<void()>;

  WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;
  WaitQueue(WaitQueue&&) = default;
  WaitQueue& operator=(WaitQueue&&) = default;

  // Parks `request`; returns the waiter's id, for remove().
  uint64_t add(std::shared_ptr<RequestContext> request, Attempt attempt, Answer granted);
  // In arrival order, lets through every waiter whose attempt now succeeds and drops the waiters whose
  // connection closed (they are never granted anything). Returns the answers of those let through.
  std::vector<Answer> wake();
  // Takes the waiter out (at its time-out); false when it is no longer waiting.
  bool remove(uint64_t id);
  // Takes out the waiters whose connection closed (their client is gone).
  void dropClosed();
  // Takes every waiter out (its object was destroyed); returns their requests, in arrival order.
  std::vector<std::shared_ptr<RequestContext>> takeAll();
  size_t size() const { return waiters_.size(); }

 private:
  struct Waiter {
    uint64_t id;
    std::shared_ptr<RequestContext> request;
    Attempt attempt;
    Answer granted;
  };
  std::deque<Waiter> waiters_;
  uint64_t nextId_ = 1;
};

// Answers `granted` when `attempt` succeeds at once, `onTimeout` at once for timeoutMs == 0; otherwise defers
// the request and parks it on `waiters()` (timeoutMs < 0: without limit), answering `onTimeout` when it is
// still parked after timeoutMs. `lock` holds the store's mutex on entry; every answer is sent after it is
// released. `attempt` and `waiters` run under that mutex; `keepAlive` keeps the store alive until the
// time-out has run.
void takeOrPark(RequestContext& ctx, std::unique_lock<std::mutex>& lock, std::function<WaitQueue&()> waiters,
                WaitQueue::Attempt attempt, int64_t timeoutMs, std::function<void(RequestContext&)> granted,
                std::function<void(RequestContext&)> onTimeout, std::shared_ptr<void> keepAlive);

// Runs the answers, in order.
void runAnswers(std::vector<WaitQueue::Answer>& answers);

// The error of a request parked on an object that was destroyed meanwhile.
constexpr int32_t kObjectDestroyedError = 15;
// Answers each request whose connection is still open with error 15 ("<what> was destroyed").
void answerDestroyed(std::vector<std::shared_ptr<RequestContext>>& requests, const std::string& what);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_WAITQUEUE_H_
