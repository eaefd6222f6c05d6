// A count that threads count down and others wait on, polling every 100 ms; and a waiter for several latches.
#ifndef KORVANE_UTIL_COUNTDOWNLATCH_H_
#define KORVANE_UTIL_COUNTDOWNLATCH_H_

#include <cstdint>
#include <vector>

#include "korvane/util/AtomicInt.h"

namespace korvane {
namespace util {

// Released while its count is 0 or less; further count-downs make the count negative and it stays
// released. Waiters hold no lock while they sleep. Time limits are measured on the monotonic clock, so a
// wait never gives up before its limit; a negative limit counts as 0. Every form tests the latch first and
// returns true without sleeping when it is released; otherwise it sleeps at least one 100 ms poll.
class CountDownLatch {
 public:
  explicit CountDownLatch(int32_t count) : count_(count) {}

  CountDownLatch(const CountDownLatch&) = delete;
  CountDownLatch& operator=(const CountDownLatch&) = delete;

  void countDown() { --count_; }
  // The count (negative after surplus count-downs).
  int32_t get() const { return count_; }

  // Waits until released, however long; returns true.
  bool await();
  // Returns true when released within `seconds`.
  bool await(int32_t seconds);
  // Returns true when released within `milliseconds`.
  bool awaitMillis(int64_t milliseconds);
  // The same, and stores in `elapsed` the milliseconds the wait lasted.
  bool awaitMillis(int64_t milliseconds, int64_t& elapsed);
  // Polls once a second, at most `seconds` times, until the count is at or below `expected`; returns whether
  // it is.
  bool await(int32_t seconds, int32_t expected);

 private:
  bool isReleased() const { return count_ <= 0; }

  AtomicInt count_;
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
