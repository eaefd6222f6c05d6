// Call promise and call future: one completion per generation, compare-and-reset, waking every waiter,
// the refusal on I/O threads, slices and time-outs.
#include "korvane/client/connection/CallPromise.h"

#include <atomic>
#include <memory>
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
