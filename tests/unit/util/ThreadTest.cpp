// Thread start, join, interruptible sleep, cooperative cancel and the lines that report a thread's end.
#include "korvane/util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/CountDownLatch.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"
#include "unit/util/StdoutCapture.h"
#include "unit/util/ThreadTestPeer.h"

namespace korvane {
namespace util {
namespace {

// Hang guard for every wait of these tests.
const int64_t kGuardMillis = 30000;

// Counts a latch down when destroyed, to show that a cancelled thread's stack unwound.
struct CountDownOnExit {
  explicit CountDownOnExit(CountDownLatch* latch) : latch_(latch) {}
  ~CountDownOnExit() { latch_->countDown(); }
  CountDownLatch* latch_;
};

// firstArg: latch counted down when the function is left; secondArg: latch counted down after the sleep
// returned normally; thirdArg: sleep seconds (int*).
void sleepOnce(ThreadArgs& args) {
  // Declared before the sleep so that its destructor runs on a normal return and on unwinding
  // alike. The secondArg latch is reached only when the sleep returned, so the two latches
  // together tell a wakeup from a cancel.
  CountDownOnExit onExit(static_cast<CountDownLatch*>(args.firstArg));
  args.currentThread->interruptibleSleep(*static_cast<int*>(args.thirdArg));
  static_cast<CountDownLatch*>(args.secondArg)->countDown();
}

// Waits until `thread` sleeps in interruptibleSleep; false when it never did within the guard.
bool awaitSleeping(Thread& thread) {
  // Adds up the requested 5 ms steps rather than measuring time: 30000 / 5 gives at most 6000
  // polls, which may take somewhat longer than the guard.
  for (int64_t waited = 0; waited < kGuardMillis; waited += 5) {
    if (ThreadTestPeer::isSleeping(thread)) {
      return true;
    }
    sleepmillis(5);
  }
  return false;
}

// Keeps the warning lines and cuts each after its first "] ", so tests compare the message without
// the log prefix. A line ending in "] kv.sleeper is cancelled " gives "kv.sleeper is cancelled ",
// trailing blank included.
std::vector<std::string> warningLinesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (const std::string& line : lines) {
    if (line.find(" WARNING: ") != std::string::npos) {
      result.push_back(line.substr(line.find("] ") + 2));
    }
  }
  return result;
}

// Appends five entries in a fixed order; index 3 is the Thread object passed in the arguments. The
// vector has no lock, so tests may read it only after join().
void recordArgs(ThreadArgs& args) {
  std::vector<void*>* seen = static_cast<std::vector<void*>*>(args.firstArg);
  seen->push_back(args.secondArg);
  seen->push_back(args.thirdArg);
  seen->push_back(args.fourthArg);
  seen->push_back(args.currentThread);
  seen->push_back(Thread::current());
}

TEST(ThreadTest, RunsFunctionWithItsArgumentsAndJoinsOnce) {
  std::vector<void*> seen;
  int a = 1, b = 2, c = 3;
  Thread thread("kv.test", &recordArgs, &seen, &a, &b, &c);
  EXPECT_EQ("kv.test", thread.getThreadName());
  EXPECT_TRUE(thread.join());
  // &thread is expected twice: args.currentThread and Thread::current() must both name the object
  // that runs the function.
  std::vector<void*> expected = {&a, &b, &c, &thread, &thread};
  EXPECT_EQ(expected, seen);
  EXPECT_TRUE(thread.join());
  thread.cancel();  // after a join: nothing happens
  EXPECT_FALSE(thread.isCancelled());
  // The test's own thread was not started through a Thread object, so it has no current one.
  EXPECT_EQ(nullptr, Thread::current());
}

void throwIllegalState(ThreadArgs&) {
  throw client::exception::IllegalStateException("Src::op", "went wrong");
}

TEST(ThreadTest, IExceptionEndsThreadWithOneWarningLine) {
  // The capture must begin before the thread starts, and lines() may be called only after join(),
  // because it ends the redirection and a later warning would be missed.
  testing::StdoutCapture capture;
  Thread thread(&throwIllegalState);
  EXPECT_EQ("kv.unnamed", thread.getThreadName());
  EXPECT_TRUE(thread.join());
  const std::vector<std::string> warnings = warningLinesOf(capture.lines());
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("kv.unnamed is cancelled with exception ExceptionMessage {went wrong} at Src::op", warnings[0]);
}

TEST(ThreadTest, CancelEndsInterruptibleSleepUnwindsAndLogs) {
  CountDownLatch exited(1), sleptThrough(1);
  int seconds = 60;
  testing::StdoutCapture capture;
  Thread thread("kv.sleeper", &sleepOnce, &exited, &sleptThrough, &seconds);
  // Waiting for the sleep makes this the case of a cancel that interrupts a sleep under way;
  // CancelBeforeSleepStillEndsIt covers the opposite order.
  ASSERT_TRUE(awaitSleeping(thread));
  thread.cancel();
  EXPECT_TRUE(thread.isCancelled());
  // The guard of 30 seconds is shorter than the sleep of 60, so a cancel that does not cut the
  // sleep fails here instead of passing once the sleep runs out.
  ASSERT_TRUE(exited.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
  EXPECT_EQ(1, sleptThrough.get());  // the sleep did not return normally
  const std::vector<std::string> warnings = warningLinesOf(capture.lines());
  ASSERT_EQ(1u, warnings.size());
  // No exception is involved, so nothing follows the trailing blank.
  EXPECT_EQ("kv.sleeper is cancelled ", warnings[0]);
}

TEST(ThreadTest, CancelBeforeSleepStillEndsIt) {
  CountDownLatch exited(1);
  std::atomic<bool> go(false);
  // Carries two pointers through the single firstArg. args and what it points to are declared
  // before the thread, so they are destroyed after it and stay valid while it runs.
  struct Args {
    std::atomic<bool>* go;
    CountDownLatch* exited;
  } args = {&go, &exited};
  Thread thread(
      [](ThreadArgs& a) {
        Args* self = static_cast<Args*>(a.firstArg);
        CountDownOnExit onExit(self->exited);
        // Spinning keeps the thread out of any sleep that the cancel could cut, so the pending
        // cancel first takes effect at interruptibleSleep.
        while (!self->go->load()) {
          std::this_thread::yield();
        }
        a.currentThread->interruptibleSleep(60);
      },
      &args);
  thread.cancel();
  // Released only after cancel() has returned, so the request is certain to precede the sleep.
  go = true;
  ASSERT_TRUE(exited.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
}

TEST(ThreadTest, WakeupEndsSleepEarly) {
  CountDownLatch exited(1), sleptThrough(1);
  // Longer than the 30-second guard, so a sleep that ignored the wakeup cannot count sleptThrough
  // down in time.
  int seconds = 60;
  Thread thread(&sleepOnce, &exited, &sleptThrough, &seconds);
  ASSERT_TRUE(awaitSleeping(thread));
  thread.wakeup();
  ASSERT_TRUE(sleptThrough.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
}

TEST(ThreadTest, WakeupBeforeSleepIsLost) {
  CountDownLatch exited(1), sleptThrough(1), go(1);
  struct Args {
    CountDownLatch* go;
    CountDownLatch* sleptThrough;
  } args = {&go, &sleptThrough};
  Thread thread(
      [](ThreadArgs& a) {
        Args* self = static_cast<Args*>(a.firstArg);
        // Holds the thread back until the first wakeup() has been sent, which makes that wakeup
        // arrive before the sleep.
        self->go->await();
        a.currentThread->interruptibleSleep(60);
        self->sleptThrough->countDown();
      },
      &args);
  thread.wakeup();  // not sleeping yet: lost
  go.countDown();
  ASSERT_TRUE(awaitSleeping(thread));
  // Gives a remembered wakeup time to end the sleep. Being still asleep with sleptThrough at 1
  // shows that the early one was dropped; the second wakeup then ends the sleep.
  sleepmillis(50);
  EXPECT_TRUE(ThreadTestPeer::isSleeping(thread));
  EXPECT_EQ(1, sleptThrough.get());
  thread.wakeup();
  ASSERT_TRUE(sleptThrough.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
}

TEST(ThreadTest, SleepOfZeroOrLessReturnsAtOnce) {
  CountDownLatch done(1);
  Thread thread(
      [](ThreadArgs& a) {
        a.currentThread->interruptibleSleep(0);
        a.currentThread->interruptibleSleep(-5);
        static_cast<CountDownLatch*>(a.firstArg)->countDown();
      },
      &done);
  ASSERT_TRUE(done.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
}

TEST(ThreadTest, SelfJoinFailsAndLaterJoinWorks) {
  // -1 means no result yet. The bool from join() is stored as 0 or 1, so the wait below can tell a
  // failed self-join from one that has not run.
  std::atomic<int> selfJoin(-1);
  Thread thread(
      [](ThreadArgs& a) { static_cast<std::atomic<int>*>(a.firstArg)->store(a.currentThread->join()); },
      &selfJoin);
  // A join under way counts as joined, so let the self-join finish first.
  for (int64_t waited = 0; selfJoin.load() == -1 && waited < kGuardMillis; waited += 5) {
    sleepmillis(5);
  }
  EXPECT_EQ(0, selfJoin.load());
  // The refused self-join must not mark the thread as joined, or this join would have nothing left
  // to wait for.
  EXPECT_TRUE(thread.join());
}

TEST(ThreadTest, UtilSleepIsCutByCancel) {
  CountDownLatch exited(1), started(1);
  testing::StdoutCapture capture;
  struct Args {
    CountDownLatch* started;
    CountDownLatch* exited;
  } args = {&started, &exited};
  Thread thread(
      "kv.util-sleeper",
      [](ThreadArgs& a) {
        Args* self = static_cast<Args*>(a.firstArg);
        CountDownOnExit onExit(self->exited);
        self->started->countDown();
        for (;;) {
          // Unqualified lookup finds util::sleep before the global POSIX function. The loop has no
          // exit, so exited can be counted down only by unwinding, whether the cancel arrives
          // before or during a sleep.
          sleep(60);
        }
      },
      &args);
  ASSERT_TRUE(started.awaitMillis(kGuardMillis));
  thread.cancel();
  ASSERT_TRUE(exited.awaitMillis(kGuardMillis));
  EXPECT_TRUE(thread.join());
  const std::vector<std::string> warnings = warningLinesOf(capture.lines());
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("kv.util-sleeper is cancelled ", warnings[0]);
}

TEST(ThreadTest, DeletingUnjoinedThreadCancelsAndWaitsForIt) {
  CountDownLatch exited(1), sleptThrough(1);
  int seconds = 20;  // bounds the test should the cancel not work
  std::unique_ptr<Thread> thread(new Thread(&sleepOnce, &exited, &sleptThrough, &seconds));
  ASSERT_TRUE(awaitSleeping(*thread));
  // No join() is called: exited must already be 0 when the destructor returns, which shows that it
  // waited. sleptThrough still at 1 shows that it cancelled rather than sat out the 20 seconds.
  thread.reset();
  EXPECT_EQ(0, exited.get());
  EXPECT_EQ(1, sleptThrough.get());
}

TEST(ThreadTest, ThreadTheSystemCannotCreateIsReportedAndStaysSafe) {
  std::vector<void*> seen;
  std::string out;
  {
    testing::StdoutCapture capture;
    // Armed by name, and used up by the next start under that name; this is why the thread named
    // again, created further down, starts normally.
    ThreadTestPeer::failNextStart("kv.refused");
    std::unique_ptr<Thread> thread(new Thread("kv.refused", &recordArgs, &seen));
    EXPECT_FALSE(thread->isStarted());
    // With no system thread behind the object, join() returns false, and cancel() and the
    // destructor must still return normally.
    EXPECT_FALSE(thread->join());
    thread->cancel();
    thread.reset();
    out = capture.text();
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_NE(std::string::npos, out.find("SEVERE")) << out;
  EXPECT_NE(std::string::npos, out.find("kv.refused could not be started")) << out;
  // Only the next start fails.
  Thread again("kv.refused", &recordArgs, &seen);
  EXPECT_TRUE(again.isStarted());
  EXPECT_TRUE(again.join());
  // One run of recordArgs appends five entries, so the refused start contributed none.
  EXPECT_EQ(5u, seen.size());
}

TEST(ThreadTest, InitWhileRunningThrowsAndRestartsAfterJoin) {
  CountDownLatch exited(1), sleptThrough(1);
  int seconds = 60;
  Thread thread(&sleepOnce, &exited, &sleptThrough, &seconds);
  // init() starts a thread just as the constructor does, so it must refuse while the first run is
  // not yet joined. The first thread has to survive the refusal, as the wakeup and join below rely
  // on it.
  EXPECT_THROW(thread.init(&sleepOnce, &exited, &sleptThrough, &seconds),
               client::exception::IllegalStateException);
  ASSERT_TRUE(awaitSleeping(thread));
  thread.wakeup();
  EXPECT_TRUE(thread.join());
  std::vector<void*> seen;
  // After the join the same object can start another function; seen[3] confirms that the new run
  // gets this Thread as its currentThread.
  thread.init(&recordArgs, &seen);
  EXPECT_TRUE(thread.join());
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(&thread, seen[3]);
}

}  // namespace
}  // namespace util
}  // namespace korvane
