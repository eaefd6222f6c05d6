// Latch waits on a condition variable that every count-down notifies.
#include "korvane/util/CountDownLatch.h"

#include <algorithm>

#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

// Longest wait between two looks for cancellation on a library thread.
const int64_t kCancellationSliceMillis = 100;

}  // namespace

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

bool CountDownLatch::awaitCount(int32_t threshold, int64_t milliseconds, int64_t& elapsed) {
  elapsed = 0;
  const bool cancellable = Thread::current() != nullptr;
  const int64_t start = monotonicTimeMillis();
  for (;;) {
    {
      LockGuard guard(mutex_);
      for (;;) {
        if (count_ <= threshold) {
          return true;
        }
        elapsed = monotonicTimeMillis() - start;
        int64_t slice = milliseconds < 0 ? -1 : milliseconds - elapsed;
        if (milliseconds >= 0 && slice <= 0) {
          return false;
        }
        if (cancellable && (slice < 0 || slice > kCancellationSliceMillis)) {
          slice = kCancellationSliceMillis;
        }
        if (slice < 0) {
          dropped_.wait(mutex_);
        } else if (!dropped_.waitForMillis(mutex_, slice) && cancellable) {
          break;
        }
        elapsed = monotonicTimeMillis() - start;
      }
    }
    // A cancelled library thread unwinds here, outside the latch's mutex.
    sleepmillis(0);
  }
}

CountDownLatchWaiter& CountDownLatchWaiter::add(CountDownLatch& latch) {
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
    budget = elapsed >= budget ? 0 : budget - elapsed;
  }
  return true;
}

}  // namespace util
}  // namespace korvane
