// Held requests for lockstep tests.
#include "member/server/Lockstep.h"

namespace korvane {
namespace testmember {

// Holds back requests that match a capture rule until a test takes or releases them. The
// dispatching side passes each request to offer(), which queues a match and wakes the waiters;
// expect() and expectAny() remove from that same queue, so a request is handed out once. Captures
// must be in place before the request arrives, since they are checked only in offer().
void Lockstep::capture(uint16_t type, int member) {
  std::lock_guard<std::mutex> lock(mu_);
  captures_.push_back(Capture{type, member});
}

void Lockstep::stopCapturing(uint16_t type) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = captures_.begin(); it != captures_.end();) {
    it = it->type == type ? captures_.erase(it) : it + 1;
  }
}

bool Lockstep::offer(const std::shared_ptr<RequestContext>& ctx) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    bool take = false;
    for (const Capture& c : captures_) {
      // Several matching captures still hold the request once, as the loop only sets a flag.
      if (c.type == ctx->type() && (c.member < 0 || c.member == ctx->member())) take = true;
    }
    if (!take) return false;
    held_.push_back(ctx);
  }
  arrived_.notify_all();
  return true;
}

std::shared_ptr<RequestContext> Lockstep::expect(uint16_t type, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  std::shared_ptr<RequestContext> found;
  // The predicate does the removal itself, under the lock, so no other waiter can take the same
  // request between finding and erasing it.
  arrived_.wait_for(lock, timeout, [&] {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if ((*it)->type() == type) {
        found = *it;
        held_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::shared_ptr<RequestContext> Lockstep::expectAny(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !held_.empty(); })) return nullptr;
  std::shared_ptr<RequestContext> ctx = held_.front();
  held_.pop_front();
  return ctx;
}

void Lockstep::releaseAll() {
  // Replies run after the lock is released, so a handler that comes back to this object does not
  // deadlock.
  std::deque<std::shared_ptr<RequestContext>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all.swap(held_);
  }
  for (auto& ctx : all) ctx->replyDefault();
}

size_t Lockstep::held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_.size();
}

bool Lockstep::waitHeld(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return held_.size() >= n; });
}

void Lockstep::clear() {
  // Declared before the lock, so it is destroyed after the unlock and the contexts' destructors
  // run without mu_ held.
  std::deque<std::shared_ptr<RequestContext>> dropped;
  std::lock_guard<std::mutex> lock(mu_);
  captures_.clear();
  dropped.swap(held_);
}

}  // namespace testmember
}  // namespace korvane
