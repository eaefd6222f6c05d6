// PartialMessageBudget: the bytes that the partly received messages of all of a client's connections may
// hold together.
#ifndef KORVANE_CLIENT_PROTOCOL_PARTIALMESSAGEBUDGET_H_
#define KORVANE_CLIENT_PROTOCOL_PARTIALMESSAGEBUDGET_H_

#include <atomic>
#include <cstdint>

namespace korvane {
namespace client {
namespace protocol {

// A member decides how many connections a client has (its member list), so a cap per connection would
// not bound what members can make the client hold: the builders of every connection reserve from one
// budget before they take a fragment's bytes, and give back exactly what they reserved once their messages
// are handed over, dropped or closed. Shared by the builders (std::shared_ptr), so that a connection that
// outlives the connection manager gives back into a budget that still exists. Any thread; lock-free.
class PartialMessageBudget {
 public:
  // REQUIRES limit >= 0.
  explicit PartialMessageBudget(int64_t limit);

  PartialMessageBudget(const PartialMessageBudget&) = delete;
  PartialMessageBudget& operator=(const PartialMessageBudget&) = delete;

  // Takes `bytes` (>= 0) when they fit beside what is held, and returns true; else takes nothing and
  // returns false. Never lets what is held pass the limit, however many threads reserve at once.
  bool tryReserve(int64_t bytes);
  // Gives back `bytes` reserved before.
  void release(int64_t bytes);

  // What is reserved now.
  int64_t held() const { return held_.load(std::memory_order_relaxed); }
  int64_t limit() const { return limit_; }

 private:
  const int64_t limit_;
  std::atomic<int64_t> held_;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_PARTIALMESSAGEBUDGET_H_
