// Future: values and exceptions across threads, time-outs, double completion and reset.
#include "korvane/util/Future.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Util.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace util {
namespace {

using client::exception::IException;
using client::exception::IllegalStateException;
using client::exception::ProtocolException;
using client::exception::TimeoutException;

// Completes a future with a value or an exception, often from another thread, and checks what get
// returns or throws within its limit in seconds. The value is a move-only pointer, so get hands
// its ownership to the caller and leaves an empty pointer behind, whereas an exception stays and
// is thrown by each further get. Completing twice without a reset prints a warning, so the tests
// that do so capture stdout first.
typedef Future<std::unique_ptr<std::string> > StringFuture;

const long kGuardSeconds = 30;

TEST(FutureTest, ValueSetOnAnotherThreadIsReturnedOnce) {
  StringFuture future;
  std::thread completer([&]() {
    // Gives the main thread time to be waiting in get; the result is the same if it arrives later.
    sleepmillis(50);
    future.set_value(std::unique_ptr<std::string>(new std::string("reply")));
  });
  std::unique_ptr<std::string> value = future.get(kGuardSeconds);
  completer.join();
  ASSERT_TRUE(value != nullptr);
  EXPECT_EQ("reply", *value);
  EXPECT_EQ(nullptr, future.get(0));  // taken out: an empty pointer, at once
}

TEST(FutureTest, ExceptionFromAnotherThreadKeepsItsClassAndStays) {
  StringFuture future;
  std::thread completer([&]() {
    future.set_exception(std::unique_ptr<IException>(new IllegalStateException("Src::op", "broken")));
  });
  // Joined first, so both rounds below find the future already completed.
  completer.join();
  // The second round shows that throwing does not use the exception up.
  for (int round = 0; round < 2; ++round) {
    try {
      future.get(kGuardSeconds);
      FAIL() << "no exception";
    } catch (const IllegalStateException& e) {
      EXPECT_EQ("Src::op", e.getSource());
      EXPECT_EQ("broken", e.getMessage());
      EXPECT_EQ(-1, e.getErrorCode());
    }
  }
  // Matches through the base class, as callers that handle every protocol error would catch it.
  EXPECT_THROW(future.get(0), ProtocolException);
}

TEST(FutureTest, TimesOutWithoutCompletion) {
  // Zero and negative limits must end in the same exception as a real wait of one second.
  for (long seconds : {0L, -1L, 1L}) {
    StringFuture future;
    try {
      future.get(seconds);
      FAIL() << "no time-out for " << seconds;
    } catch (const TimeoutException& e) {
      EXPECT_STREQ("ExceptionMessage {Wait is timed out} at Future::get(timeInSeconds)", e.what());
      EXPECT_EQ(-1, e.getErrorCode());
      EXPECT_EQ(-1, e.getCauseErrorCode());
    }
  }
}

TEST(FutureTest, ZeroTimeOutReturnsCompletedValue) {
  StringFuture future;
  future.set_value(std::unique_ptr<std::string>(new std::string("v")));
  EXPECT_EQ("v", *future.get(0));
}

TEST(FutureTest, ValueWinsOverException) {
  StringFuture future;
  testing::StdoutCapture capture;
  future.set_exception(std::unique_ptr<IException>(new IllegalStateException("s", "m")));
  // Here the value comes last; the next test sets the exception last, and the value is returned
  // there too.
  future.set_value(std::unique_ptr<std::string>(new std::string("v")));
  EXPECT_EQ("v", *future.get(0));
}

TEST(FutureTest, SecondCompletionWarnsAndReplacesResetCompletesSilently) {
  StringFuture future;
  testing::StdoutCapture capture;
  future.set_value(std::unique_ptr<std::string>(new std::string("first")));
  future.set_value(std::unique_ptr<std::string>(new std::string("second")));
  future.set_exception(std::unique_ptr<IException>(new IllegalStateException("Src", "late")));
  EXPECT_EQ("second", *future.get(0));
  future.reset();
  future.set_value(std::unique_ptr<std::string>(new std::string("third")));
  EXPECT_EQ("third", *future.get(0));
  const std::vector<std::string> lines = capture.lines();
  // Of the four completions only the second and third print a line. A warning for the one after
  // the reset would make it three.
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" WARNING: "));
  // Cuts off time, level and thread id. With the empty prefix, the first "] " is the one that
  // closes the thread id; a prefix in brackets would move the cut.
  EXPECT_EQ("Future.set_value should not be called twice", lines[0].substr(lines[0].find("] ") + 2));
  EXPECT_EQ("Future.set_exception should not be called twice : details ExceptionMessage {late} at Src",
            lines[1].substr(lines[1].find("] ") + 2));
}

TEST(FutureTest, ResetKeepsHeldExceptionUntilReplaced) {
  StringFuture future;
  future.set_exception(std::unique_ptr<IException>(new IllegalStateException("s", "m")));
  future.reset();
  // After the reset the earlier exception is not thrown: the future counts as open again, so a get
  // without waiting times out.
  EXPECT_THROW(future.get(0), TimeoutException);
  future.set_value(std::unique_ptr<std::string>(new std::string("v")));
  EXPECT_EQ("v", *future.get(0));
}

TEST(FutureTest, NullExceptionIsIgnored) {
  StringFuture future;
  // A null pointer does not complete the future, so the get below times out.
  future.set_exception(std::unique_ptr<IException>());
  EXPECT_THROW(future.get(0), TimeoutException);
}

}  // namespace
}  // namespace util
}  // namespace korvane
