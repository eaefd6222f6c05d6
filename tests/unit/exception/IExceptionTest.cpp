// Report text, copying and raise() of the root exception class.
#include "korvane/client/exception/IException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace korvane {
namespace client {
namespace exception {
namespace {

// Checks the report built from a source and a message, the copying of those texts, and raise() on
// an exception held through a pointer. The report has the form "ExceptionMessage {message} at
// source", although the constructor takes the source first. The later tests keep one stored object
// and raise it repeatedly, first in a loop and then from several threads, expecting equal texts
// each time.
TEST(IExceptionTest, ReportJoinsMessageAndSource) {
  IException e("NotEqualPredicate::readData", "Client should not need to use readData method!!!");
  EXPECT_STREQ(
      "ExceptionMessage {Client should not need to use readData method!!!} at NotEqualPredicate::readData",
      e.what());
  EXPECT_EQ("NotEqualPredicate::readData", e.getSource());
  EXPECT_EQ("Client should not need to use readData method!!!", e.getMessage());
}

TEST(IExceptionTest, EmptyTextsStillGiveTheFrame) {
  EXPECT_STREQ("ExceptionMessage {} at ", IException("", "").what());
  // A default-constructed exception differs from one built with two empty strings: its report is
  // fully empty, without the frame.
  IException empty;
  EXPECT_STREQ("", empty.what());
  EXPECT_EQ("", empty.getSource());
  EXPECT_EQ("", empty.getMessage());
}

TEST(IExceptionTest, StandardHandlerReadsTheReport) {
  try {
    throw IException("RoundRobinLB::next", "No member in member list!!");
  } catch (const std::exception& e) {
    EXPECT_STREQ("ExceptionMessage {No member in member list!!} at RoundRobinLB::next", e.what());
  }
}

TEST(IExceptionTest, AssignmentCopiesAllTexts) {
  IException last;  // as the owner-connection search keeps the last failure
  try {
    throw IException("ConnectionManager::getOrConnect", "refused");
  } catch (const IException& e) {
    // The handler's object ends with the catch block, so the checks below pass only if the
    // assignment copied the texts.
    last = e;
  }
  EXPECT_EQ("ConnectionManager::getOrConnect", last.getSource());
  EXPECT_EQ("refused", last.getMessage());
  EXPECT_STREQ("ExceptionMessage {refused} at ConnectionManager::getOrConnect", last.what());
}

TEST(IExceptionTest, RaiseThrowsEqualCopiesAndKeepsTheStoredOne) {
  std::unique_ptr<IException> stored(new IException("Src", "Msg"));
  // The second pass shows that the first raise() did not use up the stored object.
  for (int i = 0; i < 2; ++i) {
    try {
      stored->raise();
      FAIL() << "raise returned";
    } catch (const IException& e) {
      EXPECT_EQ(typeid(IException), typeid(e));
      // Catching by reference makes the addresses comparable; different ones prove that a copy was
      // thrown, not the stored object itself.
      EXPECT_NE(stored.get(), &e);
      EXPECT_EQ("Src", e.getSource());
      EXPECT_EQ("Msg", e.getMessage());
      EXPECT_STREQ(stored->what(), e.what());
    }
  }
  EXPECT_STREQ("ExceptionMessage {Msg} at Src", stored->what());
}

TEST(IExceptionTest, ThreadsRaiseOneStoredExceptionConcurrently) {
  const std::unique_ptr<const IException> stored(new IException("CallFuture::get", "shared"));
  std::atomic<int> caught(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads use the stored exception and the counter by reference, so both must outlive
    // them; the join below ensures that.
    threads.emplace_back([&stored, &caught] {
      for (int i = 0; i < 200; ++i) {
        try {
          stored->raise();
        } catch (const IException& e) {
          if (e.getMessage() == "shared") ++caught;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads with 200 raises each give 800, provided that each raise threw and the message was
  // intact.
  EXPECT_EQ(800, caught.load());
}

}  // namespace
}  // namespace exception
}  // namespace client
}  // namespace korvane
