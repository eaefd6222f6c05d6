// CoalescingSignal: raises kept until a wait takes them, many taken as one, and closing.
#include "korvane/util/CoalescingSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <ostream>
#include <thread>
#include <vector>

namespace korvane {
namespace util {

// For readable failures; found by argument-dependent lookup, so outside the unnamed namespace.
void PrintTo(CoalescingSignal::Wake wake, std::ostream* out) {
  switch (wake) {
    case CoalescingSignal::Wake::kRaised:
      *out << "kRaised";
      return;
    case CoalescingSignal::Wake::kTimedOut:
      *out << "kTimedOut";
      return;
    case CoalescingSignal::Wake::kClosed:
      *out << "kClosed";
      return;
  }
}

namespace {

typedef CoalescingSignal::Wake Wake;

// Hang guard of every wait: a wait that ends by it instead of a raise or a close is a lost wake-up.
const int64_t kGuardMillis = 30000;

TEST(CoalescingSignalTest, RaisesBeforeAWaitAreTakenAsOne) {
  struct Case {
    const char* name;
    int raises;
    int64_t waitMillis;
    std::vector<Wake> waits;  // what the waits after the raises give, in order
  };
  const Case cases[] = {
      {"no raise", 0, 0, {Wake::kTimedOut}},
      {"no raise, a negative time", 0, -5, {Wake::kTimedOut}},
      {"one raise", 1, 0, {Wake::kRaised, Wake::kTimedOut}},
      {"a burst", 20000, 0, {Wake::kRaised, Wake::kTimedOut}},
      {"a burst, a wait without limit", 20000, kGuardMillis, {Wake::kRaised}},
  };
  for (const Case& c : cases) {
    CoalescingSignal signal;
    for (int i = 0; i < c.raises; ++i) {
      signal.raise();
    }
    EXPECT_EQ(c.raises > 0, signal.isRaised()) << c.name;
    for (size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_EQ(c.waits[i], signal.waitFor(c.waitMillis)) << c.name << ", wait " << i;
    }
    EXPECT_FALSE(signal.isRaised()) << c.name;
  }
}

TEST(CoalescingSignalTest, ARaiseAfterATakeRaisesAgain) {
  CoalescingSignal signal;
  for (int round = 0; round < 3; ++round) {
    signal.raise();
    EXPECT_EQ(Wake::kRaised, signal.waitFor(kGuardMillis)) << round;
    EXPECT_EQ(Wake::kTimedOut, signal.waitFor(0)) << round;
  }
}

TEST(CoalescingSignalTest, CloseEndsEveryWaitAndWinsOverARaise) {
  CoalescingSignal signal;
  signal.raise();
  signal.close();
  EXPECT_EQ(Wake::kClosed, signal.waitFor(kGuardMillis));
  signal.raise();
  signal.close();
  EXPECT_EQ(Wake::kClosed, signal.waitFor(kGuardMillis));
  EXPECT_EQ(Wake::kClosed, signal.waitFor(0));
}

TEST(CoalescingSignalTest, RaiseAndCloseWakeAWaiter) {
  for (bool closing : {false, true}) {
    CoalescingSignal signal;
    std::future<Wake> waiter = std::async(std::launch::async, [&]() { return signal.waitFor(kGuardMillis); });
    if (closing) {
      signal.close();
    } else {
      signal.raise();
    }
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::milliseconds(2 * kGuardMillis)));
    EXPECT_EQ(closing ? Wake::kClosed : Wake::kRaised, waiter.get()) << (closing ? "close" : "raise");
  }
}

// Raisers race each other and the waiter's takes. Each raiser notes the takes done, raises, and waits for one
// more take: one that ends after its raise began, which a lost raise would not always get; when every raiser
// waits so, nothing raises any more and the waiter runs into its hang guard (kTimedOut).
TEST(CoalescingSignalTest, RaisesRacingTheTakeAreNeverLost) {
  const int kRaisers = 4;
  const int kRaisesEach = 2000;
  CoalescingSignal signal;
  std::atomic<int64_t> takes(0);
  std::atomic<bool> lost(false);
  std::thread waiter([&]() {
    for (;;) {
      const Wake wake = signal.waitFor(kGuardMillis);
      if (wake == Wake::kClosed) {
        return;
      }
      if (wake == Wake::kTimedOut) {
        lost = true;
        return;
      }
      // Some takes last a while, so that raises also come between two waits.
      if (++takes % 3 == 0) {
        std::this_thread::yield();
      }
    }
  });
  std::vector<std::thread> raisers;
  for (int r = 0; r < kRaisers; ++r) {
    raisers.emplace_back([&]() {
      for (int i = 0; i < kRaisesEach && !lost; ++i) {
        const int64_t before = takes;
        signal.raise();
        while (takes == before && !lost) {
          std::this_thread::yield();
        }
      }
    });
  }
  for (std::thread& raiser : raisers) {
    raiser.join();
  }
  signal.close();
  waiter.join();
  EXPECT_FALSE(lost);
  // Raises meeting one another or a take in progress share a take; no take comes without a raise.
  EXPECT_GE(takes.load(), kRaisesEach);
  EXPECT_LE(takes.load(), kRaisers * kRaisesEach);
}

// A close racing raises and a waiter in or between its waits: the waiter always ends with kClosed.
TEST(CoalescingSignalTest, CloseRacingRaisesAndWaitsEndsTheWaiter) {
  const int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    CoalescingSignal signal;
    std::atomic<bool> go(false);
    std::future<Wake> waiter = std::async(std::launch::async, [&]() {
      for (;;) {
        const Wake wake = signal.waitFor(kGuardMillis);
        if (wake != Wake::kRaised) {
          return wake;
        }
      }
    });
    std::thread raiser([&]() {
      while (!go) {
        std::this_thread::yield();
      }
      for (int i = 0; i < round % 7; ++i) {
        signal.raise();
      }
    });
    go = true;
    signal.close();
    raiser.join();
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::milliseconds(2 * kGuardMillis)))
        << "round " << round;
    EXPECT_EQ(Wake::kClosed, waiter.get()) << "round " << round;
    EXPECT_EQ(Wake::kClosed, signal.waitFor(0)) << "round " << round;
  }
}

}  // namespace
}  // namespace util
}  // namespace korvane
