// Call promise and call future: one completion per generation, compare-and-reset, completions and resets
// racing each other, waking every waiter, the refusal on I/O threads, slices and time-outs.
#include "korvane/client/connection/CallPromise.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/IoThread.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

std::unique_ptr<protocol::ClientMessage> message(int64_t correlationId) {
  std::unique_ptr<protocol::ClientMessage> m = protocol::ClientMessage::createForEncode(22);
  m->setCorrelationId(correlationId);
  return m;
}

// Completes a promise from another thread after a short pause.
void completeLater(util::ThreadArgs& args) {
  util::sleepmillis(100);
  static_cast<CallPromise*>(args.firstArg)->setResponse(message(42));
}

TEST(CallPromiseTest, FirstCompletionWinsAndLaterOnesWarn) {
  CallPromise promise;
  EXPECT_TRUE(promise.setResponse(message(1)));
  testing::StdoutCapture capture;
  EXPECT_FALSE(promise.setResponse(message(2)));
  EXPECT_FALSE(promise.setException(
      std::unique_ptr<exception::IException>(new exception::IOException("src", "late"))));
  const std::string out = capture.text();
  EXPECT_NE(std::string::npos, out.find("Future.set_value should not be called twice"));
  EXPECT_NE(std::string::npos, out.find("Future.set_exception should not be called twice : details "));
  std::unique_ptr<protocol::ClientMessage> response = promise.getFuture().get(0);
  ASSERT_TRUE(response);
  EXPECT_EQ(1, response->getCorrelationId());
}

TEST(CallPromiseTest, ResetOnlyWhileOpen) {
  CallPromise promise;
  EXPECT_TRUE(promise.resetFuture());
  EXPECT_FALSE(promise.isCompleted());
  promise.setResponse(message(1));
  // A reply that arrived is never cleared by a resend.
  EXPECT_FALSE(promise.resetFuture());
  EXPECT_TRUE(promise.isCompleted());
}

TEST(CallPromiseTest, ForcedResetOpensANewGenerationAfterCompletion) {
  CallPromise promise;
  EXPECT_FALSE(promise.forceResetFuture());
  promise.setResponse(message(1));
  EXPECT_TRUE(promise.forceResetFuture());
  EXPECT_FALSE(promise.isCompleted());
  // The new generation takes its own first completion without a warning.
  testing::StdoutCapture capture;
  EXPECT_TRUE(promise.setException(
      std::unique_ptr<exception::IException>(new exception::IOException("src", "resend failed"))));
  EXPECT_EQ(std::string::npos, capture.text().find("should not be called twice"));
  EXPECT_THROW(promise.getFuture().get(0), exception::IOException);
}

// The operations that race on one promise. Thread 1 and thread 2 each give an outcome of their own (a
// response or an exception that names the thread), so the end state tells whose outcome won.
enum class Op { kResponse, kException, kReset, kForceReset };

const char* nameOf(Op op) {
  switch (op) {
    case Op::kResponse:
      return "setResponse";
    case Op::kException:
      return "setException";
    case Op::kReset:
      return "resetFuture";
    case Op::kForceReset:
      return "forceResetFuture";
  }
  return "?";
}

// The outcome a promise starts with when it starts completed.
const int kStartingOutcome = 3;

// What can be seen of a promise: whether its generation is completed, and whose outcome it holds (0 for
// none, 1 or 2 for a racing thread's, kStartingOutcome).
struct View {
  bool completed;
  int holder;
};

bool operator==(const View& a, const View& b) { return a.completed == b.completed && a.holder == b.holder; }

bool perform(CallPromise& promise, Op op, int thread) {
  switch (op) {
    case Op::kResponse:
      return promise.setResponse(message(thread));
    case Op::kException:
      return promise.setException(std::unique_ptr<exception::IException>(
          new exception::IOException("race", std::to_string(thread))));
    case Op::kReset:
      return promise.resetFuture();
    case Op::kForceReset:
      return promise.forceResetFuture();
  }
  return false;
}

// The same operation made alone: what the promise's contract says it does.
bool performAlone(View& view, Op op, int thread) {
  switch (op) {
    case Op::kResponse:
    case Op::kException:
      if (view.completed) {
        return false;
      }
      view = View{true, thread};
      return true;
    case Op::kReset:
      return !view.completed;
    case Op::kForceReset: {
      const bool wasCompleted = view.completed;
      view = View{false, 0};
      return wasCompleted;
    }
  }
  return false;
}

View viewOf(CallPromise& promise) {
  if (!promise.isCompleted()) {
    return View{false, 0};
  }
  try {
    std::unique_ptr<protocol::ClientMessage> response = promise.getFuture().get(0);
    return View{true, response ? static_cast<int>(response->getCorrelationId()) : -1};
  } catch (exception::IOException& e) {
    return View{true, std::atoi(e.getMessage().c_str())};
  } catch (exception::IException&) {
    return View{true, -1};
  }
}

// What one round ended with.
struct RoundEnd {
  bool results[2];
  View view;
};

bool operator==(const RoundEnd& a, const RoundEnd& b) {
  return a.results[0] == b.results[0] && a.results[1] == b.results[1] && a.view == b.view;
}

std::string describe(const RoundEnd& end) {
  std::ostringstream out;
  out << "results " << end.results[0] << "/" << end.results[1] << ", "
      << (end.view.completed ? "completed with outcome " + std::to_string(end.view.holder) : "open");
  return out.str();
}

struct Race {
  Op ops[2];
  bool startsCompleted;
};

// Releases the race's two operations at once on a fresh promise, round after round. Every round must end as
// one of the two operations made after the other would: an outcome is refused only by a completed call, a
// reset answers "completed" only when the call is, each generation holds at most one outcome, and an
// accepted outcome is only ever cleared by a forced reset that says so. Returns the rounds that did not,
// and describes the first of them in `first`.
int racedRoundsWithoutAnOrder(const Race& race, int rounds, std::string& first) {
  // Far longer than any round takes; a claim that is never released fails the run instead of hanging it.
  const int64_t kHangGuardMillis = 60000;
  std::atomic<int> released(0);
  std::atomic<int> finished(0);
  std::unique_ptr<CallPromise> promise;
  RoundEnd end = RoundEnd();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 1; round <= rounds; ++round) {
        while (released.load(std::memory_order_acquire) < round) {
          std::this_thread::yield();
        }
        end.results[t] = perform(*promise, race.ops[t], t + 1);
        finished.fetch_add(1, std::memory_order_release);
      }
    });
  }
  int unordered = 0;
  for (int round = 1; round <= rounds; ++round) {
    promise.reset(new CallPromise());
    View start{false, 0};
    if (race.startsCompleted) {
      promise->setResponse(message(kStartingOutcome));
      start = View{true, kStartingOutcome};
    }
    released.store(round, std::memory_order_release);
    const int64_t guard = util::monotonicTimeMillis() + kHangGuardMillis;
    while (finished.load(std::memory_order_acquire) < 2 * round) {
      if (util::monotonicTimeMillis() > guard) {
        std::fprintf(stderr, "%s vs %s: round %d never ended\n", nameOf(race.ops[0]), nameOf(race.ops[1]), round);
        std::abort();
      }
      std::this_thread::yield();
    }
    end.view = viewOf(*promise);
    RoundEnd orders[2];
    for (int firstThread = 0; firstThread < 2; ++firstThread) {
      View view = start;
      for (int i = 0; i < 2; ++i) {
        const int t = (firstThread + i) % 2;
        orders[firstThread].results[t] = performAlone(view, race.ops[t], t + 1);
      }
      orders[firstThread].view = view;
    }
    if (!(end == orders[0]) && !(end == orders[1])) {
      if (unordered++ == 0) {
        first = "round " + std::to_string(round) + ": " + describe(end) + "; thread 1 first gives " +
                describe(orders[0]) + ", thread 2 first " + describe(orders[1]);
      }
    }
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  return unordered;
}

// Each pair of the operations (a pair of the same one too), on an open call and on a completed one.
TEST(CallPromiseTest, RacingCompletionsAndResetsEndAsIfMadeOneAfterTheOther) {
  const int kRounds = 4000;
  const Op ops[] = {Op::kResponse, Op::kException, Op::kReset, Op::kForceReset};
  struct Failure {
    std::string race;
    int rounds;
    std::string first;
  };
  std::vector<Failure> failures;
  {
    // Refused outcomes log their WARNING line, which says nothing here (and GoogleTest's own output goes to
    // standard output as well, so the checks come after the capture).
    testing::StdoutCapture capture;
    for (size_t a = 0; a < sizeof(ops) / sizeof(ops[0]); ++a) {
      for (size_t b = a; b < sizeof(ops) / sizeof(ops[0]); ++b) {
        for (bool startsCompleted : {false, true}) {
          const Race race = {{ops[a], ops[b]}, startsCompleted};
          Failure failure;
          failure.rounds = racedRoundsWithoutAnOrder(race, kRounds, failure.first);
          if (failure.rounds != 0) {
            failure.race = std::string(nameOf(ops[a])) + " vs " + nameOf(ops[b]) +
                           (startsCompleted ? " on a completed call" : " on an open call");
            failures.push_back(failure);
          }
        }
      }
    }
  }
  for (const Failure& failure : failures) {
    ADD_FAILURE() << failure.race << ": " << failure.rounds << " of " << kRounds
                  << " rounds ended in no order of the two; " << failure.first;
  }
}

TEST(CallPromiseTest, ResendCountIsAtomicAndResettable) {
  CallPromise promise;
  EXPECT_EQ(1, promise.incrementAndGetResendCount());
  EXPECT_EQ(2, promise.incrementAndGetResendCount());
  promise.resetResendCount();
  EXPECT_EQ(1, promise.incrementAndGetResendCount());
}

TEST(CallPromiseTest, SetRequestWithTheHeldMessageKeepsIt) {
  CallPromise promise;
  promise.setRequest(message(5));
  protocol::ClientMessage* held = promise.getRequest();
  promise.setRequest(std::unique_ptr<protocol::ClientMessage>(held));
  EXPECT_EQ(held, promise.getRequest());
  EXPECT_EQ(5, promise.getRequest()->getCorrelationId());
}

TEST(CallPromiseTest, WaitOnAnIoThreadRefusesOnlyAnOpenCall) {
  const struct {
    bool completed;
    bool refused;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.completed);
    CallPromise promise;
    if (c.completed) {
      promise.setResponse(message(1));
    }
    bool refused = false;
    bool completed = false;
    std::thread ioThread([&] {
      IoThread::mark();
      try {
        completed = promise.waitForCompletion(60000);
      } catch (exception::IllegalStateException&) {
        refused = true;
      }
    });
    ioThread.join();
    EXPECT_EQ(c.refused, refused);
    EXPECT_EQ(c.completed, completed);
  }
}

// Several copies of one future asleep at once: the one completion wakes all of them, and the first to
// take the response gets it.
TEST(CallFutureTest, OneCompletionWakesEveryWaitingCopy) {
  const int kCopies = 4;
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
  std::atomic<int> started(0);
  std::atomic<int> responses(0);
  std::atomic<int> returned(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kCopies; ++i) {
    waiters.emplace_back([&, future]() mutable {
      ++started;
      if (future.get(60)) {
        ++responses;
      }
      ++returned;
    });
  }
  while (started.load() < kCopies) {
    std::this_thread::yield();
  }
  // Time to fall asleep; the test holds either way.
  util::sleepmillis(20);
  promise->setResponse(message(9));
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(kCopies, returned.load());
  EXPECT_EQ(1, responses.load());
}

TEST(CallFutureTest, NoTimeLeftThrowsAtOnceEvenWithAResponse) {
  for (long timeout : {0L, -1L}) {
    boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
    promise->setResponse(message(1));
    CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
    try {
      future.get(timeout);
      FAIL() << "no exception";
    } catch (exception::TimeoutException& e) {
      EXPECT_EQ("CallFuture::get(int timeoutInSeconds)", e.getSource());
      EXPECT_EQ("Wait is timed out", e.getMessage());
    }
  }
}

TEST(CallFutureTest, ReturnsResponseCompletedFromAnotherThread) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
  util::Thread completer("kv.test.completer", completeLater, promise.get());
  std::unique_ptr<protocol::ClientMessage> response = future.get(30);
  ASSERT_TRUE(response);
  EXPECT_EQ(42, response->getCorrelationId());
  EXPECT_TRUE(completer.join());
  // A second copy of the future finds the response taken.
  CallFuture copy(future);
  EXPECT_FALSE(copy.get(1));
}

TEST(CallFutureTest, ThrowsTheCallsExceptionAsItsOwnClass) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  promise->setException(
      std::unique_ptr<exception::IException>(new exception::TargetDisconnectedException("server", "gone")));
  CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
  EXPECT_THROW(future.get(), exception::TargetDisconnectedException);
}

TEST(CallFutureTest, TimeoutOutcomeIsDeliveredAtOnce) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  promise->setException(std::unique_ptr<exception::IException>(
      new exception::TimeoutException("server side", "took too long")));
  CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
  const int64_t start = util::monotonicTimeMillis();
  try {
    future.get(3600);
    FAIL() << "no exception";
  } catch (exception::TimeoutException& e) {
    EXPECT_EQ("server side", e.getSource());
  }
  // Hang guard only: an hour-long wait would have failed the test's time-out long before.
  EXPECT_LT(util::monotonicTimeMillis() - start, 3600 * 1000);
}

TEST(CallFutureTest, WaitsInSlicesUntilNoTimeIsLeft) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  CallFuture future(promise, boost::shared_ptr<Connection>(), 1, nullptr);
  try {
    future.get(2);
    FAIL() << "no exception";
  } catch (exception::TimeoutException& e) {
    EXPECT_EQ("CallFuture::get(int timeoutInSeconds)", e.getSource());
  }
}

TEST(CallFutureTest, CallIdIsTheRequestsCorrelationId) {
  CallFuture empty;
  EXPECT_EQ(-1, empty.getCallId());
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  CallFuture future(promise, boost::shared_ptr<Connection>(), 60, nullptr);
  EXPECT_EQ(-1, future.getCallId());
  promise->setRequest(message(77));
  EXPECT_EQ(77, future.getCallId());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
