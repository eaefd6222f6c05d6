// PartialMessageBudget: reservations against the limit, compare-and-set so that none passes it.
#include "korvane/client/protocol/PartialMessageBudget.h"

namespace korvane {
namespace client {
namespace protocol {

PartialMessageBudget::PartialMessageBudget(int64_t limit) : limit_(limit), held_(0) {}

bool PartialMessageBudget::tryReserve(int64_t bytes) {
  int64_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ - held) {
      return false;
    }
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void PartialMessageBudget::release(int64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace protocol
}  // namespace client
}  // namespace korvane
