// The guard around application code: what a callback throws is reported and stays there, the thread's own
// cancellation passes on.
#include "korvane/util/UserCode.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace util {
namespace {

TEST(UserCodeTest, WhatACallbackThrowsIsReportedAndStaysThere) {
  const struct {
    const char* name;
    std::function<void()> call;
    bool returned;
    std::string source;
    std::string text;
    bool keepsItsClass;
  } cases[] = {
      {"returns", [] {}, true, "", "", false},
      {"an IException", [] { throw client::exception::IOException("listener", "gone"); }, false, "listener",
       client::exception::IOException("listener", "gone").what(), true},
      {"a std::exception", [] { throw std::runtime_error("bad"); }, false, "guard", "bad", false},
      {"no std::exception", [] { throw 7; }, false, "guard", kUnknownExceptionText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool reported = false;
    std::string source;
    std::string text;
    bool keptItsClass = false;
    const bool returned =
        callUserCode("guard", c.call, [&](const client::exception::IException& e, const char* what) {
          reported = true;
          source = e.getSource();
          text = what;
          keptItsClass = dynamic_cast<const client::exception::IOException*>(&e) != nullptr;
        });
    EXPECT_EQ(c.returned, returned);
    EXPECT_EQ(!c.returned, reported);
    EXPECT_EQ(c.source, source);
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.keepsItsClass, keptItsClass);
  }
}

TEST(UserCodeTest, TheLibrarysCancellationPassesOn) {
  bool reported = false;
  EXPECT_THROW(callUserCode(
                   "guard", [] { throw ThreadCancelled(); },
                   [&](const client::exception::IException&, const char*) { reported = true; }),
               ThreadCancelled);
  EXPECT_FALSE(reported);
}

// A callback that ends its thread (pthread_exit unwinds it, as a cancellation does): the guard lets the
// unwinding go on, so the thread ends instead of the process aborting ("exception not rethrown").
struct Exit {
  bool unwound = false;
  bool reported = false;
  bool wentOn = false;
};

struct SetOnUnwind {
  explicit SetOnUnwind(bool& flag) : flag_(flag) {}
  ~SetOnUnwind() { flag_ = true; }
  bool& flag_;
};

void* exitInCallback(void* argument) {
  Exit& exit = *static_cast<Exit*>(argument);
  SetOnUnwind unwinding(exit.unwound);
  callUserCode(
      "guard", [] { pthread_exit(nullptr); },
      [&exit](const client::exception::IException&, const char*) { exit.reported = true; });
  exit.wentOn = true;
  return nullptr;
}

TEST(UserCodeTest, AThreadExitingInACallbackEnds) {
  Exit exit;
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, nullptr, exitInCallback, &exit));
  ASSERT_EQ(0, pthread_join(thread, nullptr));
  EXPECT_TRUE(exit.unwound);
  EXPECT_FALSE(exit.reported);
  EXPECT_FALSE(exit.wentOn);
}

}  // namespace
}  // namespace util
}  // namespace korvane
