// Latch waits on a condition variable that every count-down notifies.
#include "korvane/util/CountDownLatch.h"

#include <algorithm>

#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {

// Counts down under a mutex and lets threads wait until the count is at or below a threshold. The
// await overloads convert their limits to milliseconds and end in awaitCount, the one place that
// waits. CountDownLatchWaiter spends a single time budget across several latches, in the order
// they were added.
CountDownLatch::CountDownLatch(int32_t count) : count_(count) {}

void CountDownLatch::countDown() {
  LockGuard guard(mutex_);
  --count_;
  dropped_.notify_all();
}

int32_t CountDownLatch::get() const {
  LockGuard guard(mutex_);
  return count_;
}

bool CountDownLatch::await() {
  int64_t elapsed = 0;
  return awaitCount(0, -1, elapsed);
}

bool CountDownLatch::await(int32_t seconds) { return awaitMillis(static_cast<int64_t>(seconds) * 1000); }

bool CountDownLatch::awaitMillis(int64_t milliseconds) {
  int64_t elapsed = 0;
  return awaitMillis(milliseconds, elapsed);
}

bool CountDownLatch::awaitMillis(int64_t milliseconds, int64_t& elapsed) {
  return awaitCount(0, std::max<int64_t>(0, milliseconds), elapsed);
}

bool CountDownLatch::await(int32_t seconds, int32_t expected) {
  int64_t elapsed = 0;
  return awaitCount(expected, std::max<int64_t>(0, static_cast<int64_t>(seconds) * 1000), elapsed);
}

// The loop tests the count before the time, so a latch already at the threshold succeeds even with
// a limit of 0. Negative milliseconds mean no limit. Each early wake-up recomputes elapsed from
// start and waits only for the rest.
bool CountDownLatch::awaitCount(int32_t threshold, int64_t milliseconds, int64_t& elapsed) {
  elapsed = 0;
  const int64_t start = monotonicTimeMillis();
  LockGuard guard(mutex_);
  for (;;) {
    if (count_ <= threshold) {
      return true;
    }
    if (milliseconds >= 0 && elapsed >= milliseconds) {
      return false;
    }
    dropped_.waitCancellably(mutex_, milliseconds < 0 ? -1 : milliseconds - elapsed);
    elapsed = monotonicTimeMillis() - start;
  }
}

CountDownLatchWaiter& CountDownLatchWaiter::add(CountDownLatch& latch) {
  // Only the address is kept, so the latch must outlive its use here or be dropped by reset.
  latches_.push_back(&latch);
  return *this;
}

void CountDownLatchWaiter::reset() { latches_.clear(); }

bool CountDownLatchWaiter::awaitMillis(int64_t milliseconds) {
  int64_t budget = milliseconds < 0 ? 0 : milliseconds;
  for (CountDownLatch* latch : latches_) {
    int64_t elapsed = 0;
    if (!latch->awaitMillis(budget, elapsed)) {
      return false;
    }
    // With a budget of 1000, a first latch that takes 300 leaves 700 for the next. At 0 the
    // remaining latches are still tested, and pass if already open.
    budget = elapsed >= budget ? 0 : budget - elapsed;
  }
  return true;
}

}  // namespace util
}  // namespace korvane
