// POSIX condition variable shell; timed waits use absolute deadlines on CLOCK_MONOTONIC.
#include "korvane/util/ConditionVariable.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

// Wraps a pthread condition variable whose timed waits all go through waitForMillis, which turns a
// duration into an absolute deadline. On library threads waitCancellably cuts its wait into slices
// and looks for cancellation between them. A caller must hold the mutex when it waits and holds it
// again afterwards. It must then test its own condition again, since a wait can end without a
// notification.
const int64_t kMaxMillis = std::numeric_limits<int64_t>::max() / 2;

// Longest wait between two looks for cancellation on a library thread.
const int64_t kCancellationSliceMillis = 100;

// The monotonic instant `milliseconds` from now; saturates where time_t (32-bit on i386) would overflow.
timespec deadlineAfter(int64_t milliseconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (milliseconds < 0) {
    milliseconds = 0;
  } else if (milliseconds > kMaxMillis) {
    milliseconds = kMaxMillis;
  }
  int64_t seconds = static_cast<int64_t>(now.tv_sec) + milliseconds / 1000;
  int64_t nanos = static_cast<int64_t>(now.tv_nsec) + (milliseconds % 1000) * 1000000;
  // Carries the overflow so that tv_nsec stays below one second, as timedwait requires: 1500 ms
  // from 5.7 s gives 1200000000 ns, which becomes 7 s and 200000000 ns.
  if (nanos >= 1000000000) {
    nanos -= 1000000000;
    ++seconds;
  }
  timespec deadline;
  const int64_t maxSeconds = static_cast<int64_t>(std::numeric_limits<time_t>::max());
  if (seconds > maxSeconds) {
    deadline.tv_sec = std::numeric_limits<time_t>::max();
    deadline.tv_nsec = 999999999;
  } else {
    deadline.tv_sec = static_cast<time_t>(seconds);
    deadline.tv_nsec = static_cast<long>(nanos);
  }
  return deadline;
}

}  // namespace

ConditionVariable::ConditionVariable() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must be the clock that deadlineAfter reads; against the default realtime clock its deadlines
  // would mean nothing.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&condition_, &attributes);
  pthread_condattr_destroy(&attributes);
}

ConditionVariable::~ConditionVariable() { pthread_cond_destroy(&condition_); }

void ConditionVariable::wait(Mutex& mutex) { pthread_cond_wait(&condition_, &mutex.mutex_); }

bool ConditionVariable::waitFor(Mutex& mutex, long seconds) {
  const int64_t s = seconds < 0 ? 0 : static_cast<int64_t>(seconds);
  return waitForMillis(mutex, s > kMaxMillis / 1000 ? kMaxMillis : s * 1000);
}

bool ConditionVariable::waitForMillis(Mutex& mutex, int64_t milliseconds) {
  const timespec deadline = deadlineAfter(milliseconds);
  return pthread_cond_timedwait(&condition_, &mutex.mutex_, &deadline) != ETIMEDOUT;
}

// Negative milliseconds wait without limit. On a library thread 250 ms are waited as slices of
// 100, 100 and 50; true means a slice ended before its timeout, false that the whole time has
// passed. Cancellation leaves as an exception from the sleep between slices.
bool ConditionVariable::waitCancellably(Mutex& mutex, int64_t milliseconds) {
  if (Thread::current() == nullptr) {
    if (milliseconds < 0) {
      wait(mutex);
      return true;
    }
    return waitForMillis(mutex, milliseconds);
  }
  const int64_t deadline = milliseconds < 0 ? -1 : monotonicTimeMillis() + milliseconds;
  for (;;) {
    int64_t slice = kCancellationSliceMillis;
    if (deadline >= 0) {
      const int64_t left = deadline - monotonicTimeMillis();
      if (left <= 0) {
        return false;
      }
      slice = std::min(slice, left);
    }
    if (waitForMillis(mutex, slice)) {
      return true;
    }
    // Takes only the thread's own wake-up mutex, which is never held while waiting for another.
    sleepmillis(0);
  }
}

void ConditionVariable::notify() { pthread_cond_signal(&condition_); }

void ConditionVariable::notify_all() { pthread_cond_broadcast(&condition_); }

}  // namespace util
}  // namespace korvane
