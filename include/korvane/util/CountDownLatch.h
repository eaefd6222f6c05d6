// A count that threads count down and others wait on, woken when it drops; and a waiter for several latches.
#ifndef KORVANE_UTIL_COUNTDOWNLATCH_H_
#define KORVANE_UTIL_COUNTDOWNLATCH_H_

#include <cstdint>
#include <vector>

#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// Released while its count is 0 or less; further count-downs make the count negative and it stays
// released. A count-down wakes every waiter at once; waiters hold no lock while they wait, so a count-down
// never blocks on a waiter. Time limits are measured on the monotonic clock, so a wait never gives up
// before its limit; a negative limit counts as 0. Every form tests the latch first and returns true
// without waiting when it is released. On a library thread (util::Thread) a wait stays a cancellation
// point: it looks for cancellation at least every 100 ms.
class CountDownLatch {
 public:
  explicit CountDownLatch(int32_t count);

  CountDownLatch(const CountDownLatch&) = delete;
  CountDownLatch& operator=(const CountDownLatch&) = delete;

  void countDown();
  // The count (negative after surplus count-downs).
  int32_t get() const;

  // Waits until released, however long; returns true.
  bool await();
  // Returns true when released within `seconds`.
  bool await(int32_t seconds);
  // Returns true when released within `milliseconds`.
  bool awaitMillis(int64_t milliseconds);
  // The same, and stores in `elapsed` the milliseconds the wait lasted.
  bool awaitMillis(int64_t milliseconds, int64_t& elapsed);
  // Waits at most `seconds` until the count is at or below `expected`; returns whether it is.
  bool await(int32_t seconds, int32_t expected);

 private:
  // Waits until the count is at or below `threshold`, or `milliseconds` have passed (negative: no limit);
  // returns whether it is.
  bool awaitCount(int32_t threshold, int64_t milliseconds, int64_t& elapsed);

  mutable Mutex mutex_;
  ConditionVariable dropped_;
  int32_t count_ KORVANE_GUARDED_BY(mutex_);
};

// Waits for several latches within one shared budget. Borrows the latches: they must outlive the waiter.
class CountDownLatchWaiter {
 public:
  CountDownLatchWaiter() = default;

  CountDownLatchWaiter(const CountDownLatchWaiter&) = delete;
  CountDownLatchWaiter& operator=(const CountDownLatchWaiter&) = delete;

  // Appends `latch`; returns this waiter so that calls chain.
  CountDownLatchWaiter& add(CountDownLatch& latch);
  // Forgets every latch.
  void reset();
  // True when every latch, in the order added, was released within the shared budget of `milliseconds`.
  // An empty waiter gives true at once.
  bool awaitMillis(int64_t milliseconds);

 private:
  std::vector<CountDownLatch*> latches_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_COUNTDOWNLATCH_H_
