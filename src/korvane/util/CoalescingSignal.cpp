// The raised flag and its waiter, under one mutex so that a raise cannot fall between a look and a wait.
#include "korvane/util/CoalescingSignal.h"

#include <algorithm>
#include <limits>

#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

// Far enough to be no limit, near enough that adding it to the clock cannot overflow.
const int64_t kLongestWaitMillis = std::numeric_limits<int64_t>::max() / 4;

}  // namespace

CoalescingSignal::CoalescingSignal() : raised_(false), turnedRaised_(0), closed_(false) {}

void CoalescingSignal::raise() {
  LockGuard guard(mutex_);
  if (raised_) {
    // Nobody waits for a raise while the signal is raised: the raise that raised it woke them.
    return;
  }
  raised_ = true;
  ++turnedRaised_;
  changed_.notify_all();
}

CoalescingSignal::Wake CoalescingSignal::waitFor(int64_t milliseconds) {
  const int64_t deadline =
      monotonicTimeMillis() + std::min(std::max<int64_t>(milliseconds, 0), kLongestWaitMillis);
  LockGuard guard(mutex_);
  for (;;) {
    if (closed_) {
      return Wake::kClosed;
    }
    if (raised_) {
      raised_ = false;
      return Wake::kRaised;
    }
    const int64_t left = deadline - monotonicTimeMillis();
    if (left <= 0) {
      return Wake::kTimedOut;
    }
    changed_.waitForMillis(mutex_, left);
  }
}

CoalescingSignal::Wake CoalescingSignal::pause(int64_t milliseconds) {
  const int64_t deadline =
      monotonicTimeMillis() + std::min(std::max<int64_t>(milliseconds, 0), kLongestWaitMillis);
  LockGuard guard(mutex_);
  const uint64_t turnedBefore = turnedRaised_;
  for (;;) {
    if (closed_) {
      return Wake::kClosed;
    }
    if (turnedRaised_ != turnedBefore) {
      return Wake::kRaised;
    }
    const int64_t left = deadline - monotonicTimeMillis();
    if (left <= 0) {
      return Wake::kTimedOut;
    }
    changed_.waitForMillis(mutex_, left);
  }
}

void CoalescingSignal::close() {
  LockGuard guard(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool CoalescingSignal::isRaised() const {
  LockGuard guard(mutex_);
  return raised_;
}

}  // namespace util
}  // namespace korvane
