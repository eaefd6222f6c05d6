// Condition variable over a POSIX condition variable whose time-outs run on the monotonic clock.
#ifndef KORVANE_UTIL_CONDITIONVARIABLE_H_
#define KORVANE_UTIL_CONDITIONVARIABLE_H_

#include <pthread.h>

#include <cstdint>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// One call of a wait is one wait: callers re-test their condition after every return, since a waiter may
// also wake without a notification. Notifiers change the awaited state and notify while holding the mutex
// that the waiter passes.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();

  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Releases `mutex`, waits until notified and holds `mutex` again.
  // REQUIRES: the calling thread holds `mutex`.
  void wait(Mutex& mutex) KORVANE_REQUIRES(mutex);

  // Timed wait of `seconds` (negative counts as 0). Returns false only when the time-out passed, which
  // never happens before the time asked (measured on the monotonic clock, so setting the wall clock
  // does not move it); true when notified or woken otherwise. 0 seconds returns false at once.
  // REQUIRES: the calling thread holds `mutex`.
  bool waitFor(Mutex& mutex, long seconds) KORVANE_REQUIRES(mutex);

  // The same with a time-out in milliseconds.
  bool waitForMillis(Mutex& mutex, int64_t milliseconds) KORVANE_REQUIRES(mutex);

  // As waitForMillis (a negative time-out waits without limit), and on a library thread (util::Thread) a
  // cancellation point: the wait is cut into slices of at most 100 ms, after each of which a cancelled
  // thread unwinds with ThreadCancelled, holding `mutex` again as the caller's lock guard expects.
  bool waitCancellably(Mutex& mutex, int64_t milliseconds) KORVANE_REQUIRES(mutex);

  // Wakes at most one waiter; a notification with no waiter is lost.
  void notify();
  // Wakes every waiter.
  void notify_all();

 private:
  pthread_cond_t condition_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_CONDITIONVARIABLE_H_
