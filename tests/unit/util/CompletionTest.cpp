// Completion: claims, completion, reopening, and sleeping waiters woken by one completion.
#include "korvane/util/Completion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "korvane/util/Util.h"

namespace korvane {
namespace util {

class CompletionTestPeer {
 public:
  static uint64_t sleepsOfThisThread() { return Completion::sleepsOfThisThread(); }
};

namespace {

// Hang guard of every wait that a completion should end: far longer than any run takes, short enough
// that a lost wake-up fails the test instead of hanging it.
const int64_t kHangGuardMillis = 30000;

int64_t guardDeadline() { return monotonicTimeMillis() + kHangGuardMillis; }

enum class State { kOpen, kClaimed, kCompleted };

// Brings a fresh completion into `state`.
void bringInto(Completion& completion, State state) {
  if (state != State::kOpen) {
    ASSERT_TRUE(completion.tryClaim());
  }
  if (state == State::kCompleted) {
    completion.complete();
  }
}

TEST(CompletionTest, StartsOpen) {
  Completion completion;
  EXPECT_FALSE(completion.isCompleted());
  EXPECT_FALSE(completion.isCompletedNow());
  EXPECT_FALSE(completion.waitUntil(monotonicTimeMillis()));
}

TEST(CompletionTest, TryClaimSucceedsOnlyWhenOpen) {
  const struct {
    State state;
    bool claimed;
  } cases[] = {{State::kOpen, true}, {State::kClaimed, false}, {State::kCompleted, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Completion completion;
    bringInto(completion, c.state);
    EXPECT_EQ(c.claimed, completion.tryClaim());
  }
}

TEST(CompletionTest, ReleaseOpensAndCompleteCompletes) {
  const struct {
    bool complete;
    bool completedAfter;
    bool claimableAfter;
  } cases[] = {{false, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complete);
    Completion completion;
    ASSERT_TRUE(completion.tryClaim());
    if (c.complete) {
      completion.complete();
    } else {
      completion.release();
    }
    EXPECT_EQ(c.completedAfter, completion.isCompleted());
    EXPECT_EQ(c.completedAfter, completion.waitUntil(monotonicTimeMillis()));
    EXPECT_EQ(c.claimableAfter, completion.tryClaim());
  }
}

TEST(CompletionTest, ClaimTakesAnyStateAndTellsWhetherItWasCompleted) {
  const struct {
    State state;
    bool wasCompleted;
  } cases[] = {{State::kOpen, false}, {State::kCompleted, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Completion completion;
    bringInto(completion, c.state);
    EXPECT_EQ(c.wasCompleted, completion.claim());
    EXPECT_FALSE(completion.tryClaim());
    completion.release();
    EXPECT_FALSE(completion.isCompleted());
    EXPECT_TRUE(completion.tryClaim());
  }
}

TEST(CompletionTest, CompletionWithoutSleeperLeavesNobodyToWake) {
  Completion completion;
  ASSERT_TRUE(completion.tryClaim());
  EXPECT_FALSE(completion.completeLeavingWaiters());
  EXPECT_TRUE(completion.isCompleted());
  // An extra wake-up harms nothing.
  completion.wakeWaiters();
  EXPECT_TRUE(completion.isCompleted());
}

TEST(CompletionTest, CompletedBeforeTheWaitAnswersAtOnceWhateverTheDeadline) {
  const int64_t offsets[] = {-1000, 0, kHangGuardMillis};
  for (int64_t offset : offsets) {
    SCOPED_TRACE(offset);
    Completion completion;
    bringInto(completion, State::kCompleted);
    EXPECT_TRUE(completion.waitUntil(monotonicTimeMillis() + offset));
  }
}

TEST(CompletionTest, WaitWithoutCompletionEndsAtItsDeadline) {
  Completion completion;
  const int64_t deadline = monotonicTimeMillis() + 50;
  EXPECT_FALSE(completion.waitUntil(deadline));
  EXPECT_GE(monotonicTimeMillis(), deadline);
}

TEST(CompletionTest, ClaimWaitsOutAnotherClaim) {
  Completion completion;
  ASSERT_TRUE(completion.tryClaim());
  std::atomic<bool> claimed(false);
  std::atomic<bool> wasCompleted(false);
  std::thread other([&] {
    wasCompleted = completion.claim();
    claimed = true;
    completion.release();
  });
  completion.complete();
  other.join();
  EXPECT_TRUE(claimed);
  EXPECT_TRUE(wasCompleted);
  EXPECT_FALSE(completion.isCompleted());
}

TEST(CompletionTest, ClaimUnlessCompletedRefusesOnlyACompletion) {
  const struct {
    State state;
    bool claimed;
  } cases[] = {{State::kOpen, true}, {State::kCompleted, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Completion completion;
    bringInto(completion, c.state);
    EXPECT_EQ(c.claimed, completion.claimUnlessCompleted());
    // Claimed, it is held; refused, it stays completed.
    EXPECT_FALSE(completion.tryClaim());
    EXPECT_EQ(!c.claimed, completion.isCompletedNow());
  }
}

// Another thread's claim is no refusal: the claim waits for it to end, and refuses only when it completed.
TEST(CompletionTest, ClaimUnlessCompletedWaitsOutAnotherClaim) {
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    Completion completion;
    ASSERT_TRUE(completion.tryClaim());
    std::atomic<bool> started(false);
    std::atomic<bool> claimed(false);
    std::thread other([&] {
      started = true;
      claimed = completion.claimUnlessCompleted();
      if (claimed) {
        completion.release();
      }
    });
    while (!started.load()) {
      std::this_thread::yield();
    }
    // Time to meet the claim; the test holds either way.
    sleepmillis(20);
    if (complete) {
      completion.complete();
    } else {
      completion.release();
    }
    other.join();
    EXPECT_EQ(!complete, claimed.load());
    EXPECT_EQ(complete, completion.isCompleted());
  }
}

// Threads that all wait on one completion until it is completed; they count themselves as woken.
class Waiters {
 public:
  Waiters(Completion& completion, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &completion] {
        ++started_;
        if (completion.waitUntil(guardDeadline())) {
          ++woken_;
        }
      });
    }
    while (started_.load() < count) {
      std::this_thread::yield();
    }
  }
  int join() {
    for (std::thread& thread : threads_) {
      thread.join();
    }
    return woken_;
  }

 private:
  std::atomic<int> started_{0};
  std::atomic<int> woken_{0};
  std::vector<std::thread> threads_;
};

TEST(CompletionTest, OneCompletionWakesEveryWaiter) {
  for (int count : {1, 2, 8}) {
    SCOPED_TRACE(count);
    Completion completion;
    Waiters waiters(completion, count);
    // Give them time to fall asleep; the test holds either way.
    sleepmillis(20);
    ASSERT_TRUE(completion.tryClaim());
    completion.complete();
    EXPECT_EQ(count, waiters.join());
  }
}

TEST(CompletionTest, LeftWaitersSleepUntilWoken) {
  Completion completion;
  Waiters waiters(completion, 4);
  sleepmillis(20);
  ASSERT_TRUE(completion.tryClaim());
  const bool sleeping = completion.completeLeavingWaiters();
  if (sleeping) {
    completion.wakeWaiters();
  }
  EXPECT_EQ(4, waiters.join());
}

TEST(CompletionTest, ClaimAndReleaseKeepSleepersAsleepForTheCompletion) {
  Completion completion;
  Waiters waiters(completion, 3);
  sleepmillis(20);
  // A reset in between (claim and release) must not lose the sleepers' mark.
  ASSERT_TRUE(completion.tryClaim());
  completion.release();
  EXPECT_FALSE(completion.isCompleted());
  ASSERT_TRUE(completion.tryClaim());
  completion.complete();
  EXPECT_EQ(3, waiters.join());
}

// Racing completers: each generation is claimed and completed exactly once.
TEST(CompletionTest, ConcurrentClaimsCompleteEachGenerationOnce) {
  const int kGenerations = 2000;
  const int kClaimers = 4;
  Completion completion;
  std::atomic<int> generation(0);
  std::atomic<int> completions(0);
  std::vector<std::thread> claimers;
  for (int t = 0; t < kClaimers; ++t) {
    claimers.emplace_back([&] {
      for (int seen = 0; seen < kGenerations;) {
        if (generation.load() == seen) {
          if (completion.tryClaim()) {
            ++completions;
            completion.complete();
          }
          std::this_thread::yield();
          continue;
        }
        seen = generation.load();
      }
    });
  }
  for (int g = 0; g < kGenerations; ++g) {
    ASSERT_TRUE(completion.waitUntil(guardDeadline()));
    EXPECT_TRUE(completion.claim());
    ++generation;
    // The last generation stays claimed, so that no claimer completes one more.
    if (g + 1 < kGenerations) {
      completion.release();
    }
  }
  for (std::thread& thread : claimers) {
    thread.join();
  }
  EXPECT_EQ(kGenerations, completions.load());
}

// Ping-pong between a completing and a waiting thread: a lost wake-up would leave one side waiting until
// the hang guard and fail the test.
TEST(CompletionTest, NoWakeUpIsLostBetweenTwoThreads) {
  const int kRounds = 5000;
  Completion request;
  Completion reply;
  std::thread server([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!request.waitUntil(guardDeadline())) {
        return;
      }
      request.claim();
      request.release();
      ASSERT_TRUE(reply.tryClaim());
      reply.complete();
    }
  });
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(request.tryClaim());
    request.complete();
    if (!reply.waitUntil(guardDeadline())) {
      break;
    }
    reply.claim();
    reply.release();
    ++answered;
  }
  server.join();
  EXPECT_EQ(kRounds, answered);
}

// A wait that only a completion should end: so long that a lost wake-up shows as the watchdog's failure.
int64_t farDeadline() { return monotonicTimeMillis() + 20 * kHangGuardMillis; }

// Fails the test when it is not done within the hang guard, and then keeps waking the given completions'
// sleepers, so that a lost wake-up ends the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::vector<Completion>& completions)
      : thread_([this, &completions] {
          const int64_t end = guardDeadline();
          while (!done_.load() && monotonicTimeMillis() < end) {
            sleepmillis(5);
          }
          while (!done_.load()) {
            expired_ = true;
            for (Completion& completion : completions) {
              completion.wakeWaiters();
            }
            sleepmillis(5);
          }
        }) {}
  // Whether the hang guard ran out first.
  bool finish() {
    done_ = true;
    thread_.join();
    return expired_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

// Deadlines beyond what a sleep's time-out holds (2^31 s overflows a 32-bit time_t): the waiter sleeps
// until the completion comes instead of spinning through sleeps that end at once.
TEST(CompletionTest, FarDeadlineSleepsUntilTheCompletion) {
  // The one sleep that the completion ends, one more when the completer's claim changes the word just as
  // the waiter lies down, and room for a stray wake-up; a spinning waiter makes thousands meanwhile.
  const uint64_t kFewSleeps = 8;
  const int64_t kSecond = 1000;
  const int64_t farOffsets[] = {((int64_t(1) << 31) + 1) * kSecond, (int64_t(1) << 32) * kSecond,
                                std::numeric_limits<int64_t>::max() / 2};
  for (int64_t offset : farOffsets) {
    SCOPED_TRACE(offset);
    std::vector<Completion> completions(1);
    Completion& completion = completions.front();
    Watchdog watchdog(completions);
    std::atomic<bool> waiting(false);
    bool completed = false;
    uint64_t sleeps = 0;
    std::thread waiter([&] {
      const uint64_t before = CompletionTestPeer::sleepsOfThisThread();
      waiting = true;
      completed = completion.waitUntil(monotonicTimeMillis() + offset);
      sleeps = CompletionTestPeer::sleepsOfThisThread() - before;
    });
    while (!waiting.load()) {
      std::this_thread::yield();
    }
    // Long enough for a spinning waiter to show; the test holds for a sleeper either way.
    sleepmillis(100);
    ASSERT_TRUE(completion.tryClaim());
    completion.complete();
    waiter.join();
    EXPECT_FALSE(watchdog.finish());
    EXPECT_TRUE(completed);
    EXPECT_GE(sleeps, 1u);
    EXPECT_LE(sleeps, kFewSleeps);
  }
}

// Callers each wait for their own completion, generation after generation, while several completers race
// for every request and an observer waits on any of them with short deadlines: each generation is
// completed once, and every caller is woken by its completion.
TEST(CompletionTest, ManyCompletersAndWaitersNeverLoseACompletion) {
  const int kCallers = 16;
  const int kCompleters = 4;
  const int kRounds = 1000;
  std::vector<Completion> completions(kCallers);
  // The round a caller asks to be completed, 0 while it asks for nothing.
  std::vector<std::atomic<int> > requested(kCallers);
  for (std::atomic<int>& round : requested) {
    round = 0;
  }
  std::atomic<int> completed(0);
  std::atomic<int> callersLeft(kCallers);
  Watchdog watchdog(completions);
  std::vector<std::thread> threads;
  for (int t = 0; t < kCompleters; ++t) {
    threads.emplace_back([&] {
      while (callersLeft.load() > 0) {
        for (int i = 0; i < kCallers; ++i) {
          if (requested[i].load() != 0 && completions[i].tryClaim()) {
            ++completed;
            completions[i].complete();
          }
        }
        // Now and then a caller finds its reply late, and sleeps.
        std::this_thread::yield();
      }
    });
  }
  threads.emplace_back([&] {
    for (unsigned i = 0; callersLeft.load() > 0; ++i) {
      completions[i % kCallers].waitUntil(monotonicTimeMillis() + 1);
    }
  });
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&, c] {
      for (int round = 1; round <= kRounds; ++round) {
        requested[c] = round;
        EXPECT_TRUE(completions[c].waitUntil(farDeadline()));
        // A completer with a stale look at `requested` may still claim the next generation early: it too
        // is completed once. The last one stays claimed, so that none completes one more.
        requested[c] = 0;
        EXPECT_TRUE(completions[c].claim());
        if (round < kRounds) {
          completions[c].release();
        }
      }
      --callersLeft;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(watchdog.finish());
  EXPECT_EQ(kCallers * kRounds, completed.load());
}

// A deadline that runs out while the completion is being made: the wait answers false or true, and either
// way the completion wakes the next wait, and the mark a timed-out sleeper left harms no later generation.
TEST(CompletionTest, DeadlineRacingTheCompletionLosesNothing) {
  const int kRounds = 1000;
  std::vector<Completion> completions(1);
  Completion& completion = completions.front();
  Watchdog watchdog(completions);
  for (int round = 0; round < kRounds; ++round) {
    std::thread completer([&completion, round] {
      // A spread of delays around the waiter's deadline of 1 ms.
      const int64_t until = monotonicTimeMillis() + round % 3;
      while (monotonicTimeMillis() < until) {
        std::this_thread::yield();
      }
      ASSERT_TRUE(completion.tryClaim());
      completion.complete();
    });
    if (completion.waitUntil(monotonicTimeMillis() + 1)) {
      EXPECT_TRUE(completion.isCompletedNow());
    }
    EXPECT_TRUE(completion.waitUntil(farDeadline()));
    completer.join();
    ASSERT_TRUE(completion.claim());
    completion.release();
  }
  EXPECT_FALSE(watchdog.finish());
}

}  // namespace
}  // namespace util
}  // namespace korvane
