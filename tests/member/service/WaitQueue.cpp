// Parked requests of one object.
#include "member/service/WaitQueue.h"

#include <algorithm>

#include "member/server/MemberConnection.h"
#include "member/server/RequestContext.h"

namespace korvane {
namespace testmember {

std::chrono::milliseconds parkDelay(int64_t millis) {
  return std::chrono::milliseconds(std::max<int64_t>(0, std::min(millis, kMaxParkMillis)));
}

uint64_t WaitQueue::add(std::shared_ptr<RequestContext> request, Attempt attempt, Answer granted) {
  uint64_t id = nextId_++;
  waiters_.push_back(Waiter{id, std::move(request), std::move(attempt), std::move(granted)});
  return id;
}

std::vector<WaitQueue::Answer> WaitQueue::wake() {
  std::vector<Answer> answers;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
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
  waiters_.clear();
  return requests;
}

void answerDestroyed(std::vector<std::shared_ptr<RequestContext>>& requests, const std::string& what) {
  for (const std::shared_ptr<RequestContext>& r : requests) {
    if (!r->connection().closed()) r->replyError(kObjectDestroyedError, what + " was destroyed");
  }
  requests.clear();
}

void runAnswers(std::vector<WaitQueue::Answer>& answers) {
  for (WaitQueue::Answer& a : answers) a();
  answers.clear();
}

}  // namespace testmember
}  // namespace korvane
