// Lockstep scripting: captured requests wait for the test to answer them, in the order the test chooses.
#ifndef KORVANE_TESTMEMBER_SERVER_LOCKSTEP_H_
#define KORVANE_TESTMEMBER_SERVER_LOCKSTEP_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "member/server/RequestContext.h"

namespace korvane {
namespace testmember {

// Thread-safe. A captured request goes nowhere until the test takes it with expect() and answers it
// (ctx->replyDefault(), ctx->reply(...), ctx->replyError(...)) or releases everything held.
class Lockstep {
 public:
  Lockstep() = default;
  Lockstep(const Lockstep&) = delete;
  Lockstep& operator=(const Lockstep&) = delete;

  // Captures requests of this type (on one member, or any with -1) from now on.
  void capture(uint16_t type, int member = -1);
  void stopCapturing(uint16_t type);
  // The oldest held request of the type, waiting up to the time-out; null if none came.
  std::shared_ptr<RequestContext> expect(uint16_t type, std::chrono::milliseconds timeout);
  // The oldest held request of any type.
  std::shared_ptr<RequestContext> expectAny(std::chrono::milliseconds timeout);
  // Answers every held request with the member's own handling; keeps capturing.
  void releaseAll();
  size_t held() const;
  // Waits until at least n requests are held; false when the time-out passed first.
  bool waitHeld(size_t n, std::chrono::milliseconds timeout) const;
  // Forgets capture rules and held requests without answering them.
  void clear();

  // For the dispatcher: takes the request when it is to be captured.
  bool offer(const std::shared_ptr<RequestContext>& ctx);

 private:
  struct Capture {
    uint16_t type;
    int member;
  };
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::vector<Capture> captures_;
  std::deque<std::shared_ptr<RequestContext>> held_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_LOCKSTEP_H_
