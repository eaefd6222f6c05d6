// The completion word, and sleeping on it: a futex on Linux, a small table of condition variables elsewhere.
#include "korvane/util/Completion.h"

#include <limits>
#include <thread>

#include "korvane/util/Util.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#else
#include <functional>

#include "korvane/util/ConditionVariable.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Mutex.h"
#endif

namespace korvane {
namespace util {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the word must be a plain 32-bit word");

#if defined(__linux__)

uint32_t* rawWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while the word holds `expected`, at most `milliseconds` (saturating where time_t, 32-bit on i386,
// would overflow; the waiter's loop sleeps again until its deadline); returns early on a wake-up, a signal
// or a word that changed before the sleep began.
void sleepOnWord(std::atomic<uint32_t>& word, uint32_t expected, int64_t milliseconds) {
  const int64_t maxSeconds = static_cast<int64_t>(std::numeric_limits<time_t>::max());
  struct timespec relative;
  if (milliseconds / 1000 >= maxSeconds) {
    relative.tv_sec = std::numeric_limits<time_t>::max();
    relative.tv_nsec = 0;
  } else {
    relative.tv_sec = static_cast<time_t>(milliseconds / 1000);
    relative.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
  }
  ::syscall(SYS_futex, rawWord(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

void wakeWord(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, rawWord(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

#else

// Sleepers share a few condition variables, picked by the word's address. A waiter tests the word under
// the slot's mutex and the waker notifies under it after changing the word, so no wake-up is lost.
struct Slot {
  Mutex mutex;
  ConditionVariable condition;
};
const size_t kSlots = 64;
Slot slots[kSlots];

Slot& slotOf(const std::atomic<uint32_t>& word) {
  return slots[(std::hash<const void*>()(&word) >> 4) % kSlots];
}

void sleepOnWord(std::atomic<uint32_t>& word, uint32_t expected, int64_t milliseconds) {
  Slot& slot = slotOf(word);
  LockGuard guard(slot.mutex);
  if (word.load(std::memory_order_acquire) == expected) {
    slot.condition.waitForMillis(slot.mutex, milliseconds);
  }
}

void wakeWord(std::atomic<uint32_t>& word) {
  Slot& slot = slotOf(word);
  LockGuard guard(slot.mutex);
  slot.condition.notify_all();
}

#endif

// The sleeps of `waitUntil` on this thread, for tests.
thread_local uint64_t threadSleeps = 0;

}  // namespace

Completion::Completion() : word_(kOpen) {}

uint64_t Completion::sleepsOfThisThread() { return threadSleeps; }

bool Completion::tryClaim() {
  uint32_t word = word_.load(std::memory_order_relaxed);
  do {
    if ((word & kPhaseMask) != kOpen) {
      return false;
    }
  } while (!word_.compare_exchange_weak(word, (word & kSleeper) | kClaimed, std::memory_order_acquire,
                                        std::memory_order_relaxed));
  return true;
}

uint32_t Completion::waitOutClaim(uint32_t word, std::memory_order order) const {
  while ((word & kPhaseMask) == kClaimed) {
    std::this_thread::yield();
    word = word_.load(order);
  }
  return word;
}

bool Completion::claimUnlessCompleted() {
  uint32_t word = word_.load(std::memory_order_relaxed);
  for (;;) {
    word = waitOutClaim(word, std::memory_order_relaxed);
    if ((word & kPhaseMask) == kCompleted) {
      return false;
    }
    if (word_.compare_exchange_weak(word, (word & kSleeper) | kClaimed, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      return true;
    }
  }
}

bool Completion::claim() {
  uint32_t word = word_.load(std::memory_order_relaxed);
  for (;;) {
    word = waitOutClaim(word, std::memory_order_relaxed);
    if (word_.compare_exchange_weak(word, (word & kSleeper) | kClaimed, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      return (word & kPhaseMask) == kCompleted;
    }
  }
}

void Completion::release() {
  uint32_t word = word_.load(std::memory_order_relaxed);
  // Waiters may add their mark meanwhile; it stays for the completion that will wake them.
  while (!word_.compare_exchange_weak(word, (word & kSleeper) | kOpen, std::memory_order_release,
                                      std::memory_order_relaxed)) {
  }
}

void Completion::complete() {
  if (completeLeavingWaiters()) {
    wakeWaiters();
  }
}

bool Completion::completeLeavingWaiters() {
  return (word_.exchange(kCompleted, std::memory_order_acq_rel) & kSleeper) != 0;
}

void Completion::wakeWaiters() { wakeWord(word_); }

bool Completion::isCompleted() const {
  const uint32_t word = waitOutClaim(word_.load(std::memory_order_acquire), std::memory_order_acquire);
  return (word & kPhaseMask) == kCompleted;
}

bool Completion::waitUntil(int64_t deadlineMillis) {
  for (;;) {
    uint32_t word = word_.load(std::memory_order_acquire);
    if ((word & kPhaseMask) == kCompleted) {
      return true;
    }
    const int64_t left = deadlineMillis - monotonicTimeMillis();
    if (left <= 0) {
      return false;
    }
    if ((word & kSleeper) == 0) {
      if (!word_.compare_exchange_weak(word, word | kSleeper, std::memory_order_acquire,
                                       std::memory_order_acquire)) {
        continue;
      }
      word |= kSleeper;
    }
    // Returns at once when the word changed since it was read (a completion, a claim, a release).
    ++threadSleeps;
    sleepOnWord(word_, word, left);
  }
}

}  // namespace util
}  // namespace korvane
