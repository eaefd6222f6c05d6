// A wake-up kept until its waiter takes it: any number of raises before the take count as one.
#ifndef KORVANE_UTIL_COALESCINGSIGNAL_H_
#define KORVANE_UTIL_COALESCINGSIGNAL_H_

#include <cstdint>

#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// A raise is never lost: one made while nobody waits is taken by the next wait, and one made after a wait
// took the signal raises it again. Every operation may run on any thread. A wait is not a cancellation point
// of a library thread (util::Thread): whoever stops the waiter closes the signal.
class CoalescingSignal {
 public:
  enum class Wake {
    kRaised,    // the wait took a raise
    kTimedOut,  // the time passed first
    kClosed,    // the signal is closed
  };

  CoalescingSignal();

  CoalescingSignal(const CoalescingSignal&) = delete;
  CoalescingSignal& operator=(const CoalescingSignal&) = delete;

  // Raises the signal, which stays raised (once, however many raises come) until a wait takes it, and wakes
  // the waiters when it was not raised: a raise of a raised signal costs no wake-up.
  void raise();
  // Waits until the signal is raised or closed, at most `milliseconds` (negative counts as 0) on the
  // monotonic clock, and takes a raise it ends on. kClosed once closed, whether raised or not.
  Wake waitFor(int64_t milliseconds);
  // Waits without taking a raise: until the signal is closed (kClosed), until it turns raised from not raised
  // (kRaised; a raised signal stays so, and further raises do not end the pause), or at most `milliseconds`
  // (kTimedOut).
  Wake pause(int64_t milliseconds);
  // Ends every wait, now and from then on, with kClosed. Idempotent.
  void close();
  // Whether raised and not yet taken.
  bool isRaised() const;

 private:
  mutable Mutex mutex_;
  ConditionVariable changed_;
  bool raised_ KORVANE_GUARDED_BY(mutex_);
  // Counts the raises that found the signal not raised; a pause ends when it moves.
  uint64_t turnedRaised_ KORVANE_GUARDED_BY(mutex_);
  bool closed_ KORVANE_GUARDED_BY(mutex_);
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_COALESCINGSIGNAL_H_
