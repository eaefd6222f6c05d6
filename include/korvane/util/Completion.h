// A resettable completion on one atomic word: one thread completes it, any number of threads wait for it.
// Completing costs one wake-up system call, and only when a waiter sleeps.
#ifndef KORVANE_UTIL_COMPLETION_H_
#define KORVANE_UTIL_COMPLETION_H_

#include <atomic>
#include <cstdint>

namespace korvane {
namespace util {

// States: open, claimed (one thread is completing or resetting it) and completed. A claim excludes every
// other claim, so whatever the claimer writes before `complete` (the outcome) is written once per
// generation and read by waiters once they see the completion. A waiter that goes to sleep marks the word,
// and only a completion that finds the mark makes the wake-up call. Any thread may call any operation.
class Completion {
 public:
  // Open.
  Completion();

  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Claims an open completion; false (nothing changes) when it is claimed or completed. A refusal does not
  // tell which: a thread that may only act on an open completion and must not give up because of another
  // thread's short claim uses `claimUnlessCompleted`.
  bool tryClaim();
  // Claims it unless it is completed, first waiting out another thread's claim; false (nothing changes)
  // only when it is completed.
  bool claimUnlessCompleted();
  // Claims it whatever its state, first waiting out another thread's claim; returns whether it was
  // completed.
  bool claim();
  // Opens it again. REQUIRES: the calling thread holds the claim.
  void release();
  // Completes it and wakes every waiter. REQUIRES: the calling thread holds the claim.
  void complete();
  // Completes it without waking anyone; returns whether a waiter sleeps, in which case the caller must call
  // `wakeWaiters` (as soon as it can: the waiter sleeps until then). REQUIRES: the calling thread holds the
  // claim.
  bool completeLeavingWaiters();
  // Wakes every thread asleep on this completion (none is harmed by an extra call).
  void wakeWaiters();

  // Whether it is completed; a claim in progress is waited out first, so a completion being made counts
  // as made and a reset being made as not.
  bool isCompleted() const;
  // Whether it is completed, without waiting out a claim.
  bool isCompletedNow() const { return (word_.load(std::memory_order_acquire) & kPhaseMask) == kCompleted; }

  // Waits until it is completed or the monotonic clock reaches `deadlineMillis`
  // (util::monotonicTimeMillis); returns whether it is completed. Never waits past the deadline by more
  // than the platform's scheduling delay; wakes without a completion only to test again.
  bool waitUntil(int64_t deadlineMillis);

 private:
  static constexpr uint32_t kOpen = 0;
  static constexpr uint32_t kClaimed = 1;
  static constexpr uint32_t kCompleted = 2;
  static constexpr uint32_t kPhaseMask = 3;
  // Set by a waiter before it sleeps; cleared by the completion that wakes it.
  static constexpr uint32_t kSleeper = 4;

  friend class CompletionTestPeer;

  // How many times the calling thread has gone to sleep on a completion: so tests can tell a waiter that
  // sleeps from one that spins (CompletionTestPeer).
  static uint64_t sleepsOfThisThread();

  // Another claim lasts a few stores; lets its thread finish and returns the word once it is not claimed.
  uint32_t waitOutClaim(uint32_t word, std::memory_order order) const;

  std::atomic<uint32_t> word_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_COMPLETION_H_
