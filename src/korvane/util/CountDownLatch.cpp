// Polling latch waits: test, then sleep 100 ms steps until released or the limit has passed.
#include "korvane/util/CountDownLatch.h"

#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

const int64_t kPollMillis = 100;

}  // namespace

bool CountDownLatch::await() {
  while (!isReleased()) {
    sleepmillis(kPollMillis);
  }
  return true;
}

bool CountDownLatch::await(int32_t seconds) { return awaitMillis(static_cast<int64_t>(seconds) * 1000); }

bool CountDownLatch::awaitMillis(int64_t milliseconds) {
  int64_t elapsed = 0;
  return awaitMillis(milliseconds, elapsed);
}

bool CountDownLatch::awaitMillis(int64_t milliseconds, int64_t& elapsed) {
  elapsed = 0;
  if (isReleased()) {
    return true;
  }
  const int64_t start = monotonicTimeMillis();
  for (;;) {
    sleepmillis(kPollMillis);
    elapsed = monotonicTimeMillis() - start;
    if (isReleased()) {
      return true;
    }
    if (elapsed >= milliseconds) {
      return false;
    }
  }
}

bool CountDownLatch::await(int32_t seconds, int32_t expected) {
  while (seconds > 0 && count_ > expected) {
    --seconds;
    sleep(1);
  }
  return count_ <= expected;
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
