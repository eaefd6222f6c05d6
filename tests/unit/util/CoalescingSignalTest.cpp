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

// A pause never takes a raise: it ends when the signal turns raised, is closed or the time has passed, and
// the raise is still there for the next wait.
TEST(CoalescingSignalTest, APauseEndsOnATurnToRaisedAndLeavesTheRaise) {
  struct Case {
    const char* name;
    bool raisedBefore;  // raised before the pause begins
    bool raiseDuring;   // another thread raises while the pause waits (after it has begun)
    bool closeDuring;   // another thread closes while the pause waits
    int64_t pauseMillis;
    Wake pause;
    bool raisedAfter;
  };
  const Case cases[] = {
      {"nothing", false, false, false, 0, Wake::kTimedOut, false},
      {"already raised: the raise does not end it", true, false, false, 20, Wake::kTimedOut, true},
      {"already raised, raised again: still not ended", true, true, false, 50, Wake::kTimedOut, true},
      {"turned raised", false, true, false, kGuardMillis, Wake::kRaised, true},
      {"closed", false, false, true, kGuardMillis, Wake::kClosed, false},
      {"raised, then closed", true, false, true, kGuardMillis, Wake::kClosed, true},
  };
  for (const Case& c : cases) {
    CoalescingSignal signal;
    if (c.raisedBefore) {
      signal.raise();
    }
    std::atomic<bool> pausing(false);
    std::future<Wake> pauser = std::async(std::launch::async, [&]() {
      pausing = true;
      return signal.pause(c.pauseMillis);
    });
    if (c.raiseDuring || c.closeDuring) {
      while (!pausing) {
        std::this_thread::yield();
      }
      // A raise that comes before the pause has begun (the flag is set just before) turns the signal raised
      // before it looks: keep raising until the pause has ended, or for the pause's whole length.
      while (pauser.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (c.closeDuring) {
          signal.close();
        } else if (c.raisedBefore) {
          signal.raise();
        } else {
          // Taken and raised again: a turn to raised, whenever the pause began.
          signal.waitFor(0);
          signal.raise();
        }
      }
    }
    ASSERT_EQ(std::future_status::ready, pauser.wait_for(std::chrono::milliseconds(2 * kGuardMillis)))
        << c.name;
    EXPECT_EQ(c.pause, pauser.get()) << c.name;
    EXPECT_EQ(c.raisedAfter, signal.isRaised()) << c.name;
  }
}

// A pause racing raises, and a close: no raise is lost (whatever the pause gave, the signal is raised after
// it), and a close always ends the pause.
TEST(CoalescingSignalTest, RaisesAndCloseRacingAPauseAreNeverLost) {
  const int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    CoalescingSignal signal;
    const bool closing = round % 2 == 1;
    std::atomic<bool> go(false);
    std::future<Wake> pauser = std::async(std::launch::async, [&]() {
      while (!go) {
        std::this_thread::yield();
      }
      return signal.pause(closing ? kGuardMillis : 2);
    });
    std::thread other([&]() {
      while (!go) {
        std::this_thread::yield();
      }
      for (int i = 0; i < 1 + round % 5; ++i) {
        signal.raise();
      }
      if (closing) {
        signal.close();
      }
    });
    go = true;
    other.join();
    ASSERT_EQ(std::future_status::ready, pauser.wait_for(std::chrono::milliseconds(2 * kGuardMillis)))
        << "round " << round;
    const Wake wake = pauser.get();
    if (closing) {
      // Raises before the close may end the pause first; a pause that began after them waits for the close.
      EXPECT_NE(Wake::kTimedOut, wake) << "round " << round;
      EXPECT_EQ(Wake::kClosed, signal.pause(kGuardMillis)) << "round " << round;
    } else {
      EXPECT_TRUE(signal.isRaised()) << "round " << round;
      EXPECT_EQ(Wake::kRaised, signal.waitFor(0)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace util
}  // namespace korvane
