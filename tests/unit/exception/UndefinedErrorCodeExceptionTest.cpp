// An error reply with an unregistered code still reaches the caller with its text and fields.
#include "korvane/client/exception/UndefinedErrorCodeException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace korvane {
namespace client {
namespace exception {
namespace {

// Covers an exception that carries a numeric code, a correlation id and a ready-made error text.
// The text serves both as the message and as the detailed text, while the source stays empty. The
// tests read the fields, then the report, then raise a stored object through its base pointer and
// expect the same class and fields back.
const char kText[] =
    "Error code:80, Class name that generated the error:com.example.NewError, boom\n\nCause error code:-1";

TEST(UndefinedErrorCodeExceptionTest, CarriesCodeCorrelationIdAndText) {
  // The correlation id does not fit in 32 bits, so narrowing it on the way would fail the check
  // below.
  UndefinedErrorCodeException e(80, 1234567890123LL, kText);
  EXPECT_EQ(80, e.getErrorCode());
  EXPECT_EQ(1234567890123LL, e.getCorrelationId());
  EXPECT_EQ(kText, e.getDetailedText());
}

TEST(UndefinedErrorCodeExceptionTest, WhatShowsTheErrorText) {
  // The code -5 differs from the 80 inside the text, and the report shows the text unchanged.
  UndefinedErrorCodeException e(-5, 7, kText);
  // Nothing follows "at " because the source is empty.
  EXPECT_EQ(std::string("ExceptionMessage {") + kText + "} at ", e.what());
  EXPECT_EQ(kText, e.getMessage());
  EXPECT_EQ("", e.getSource());
}

TEST(UndefinedErrorCodeExceptionTest, RaiseFromStoredCopyKeepsClassAndFields) {
  std::unique_ptr<IException> stored(new UndefinedErrorCodeException(0, 42, kText));
  try {
    stored->raise();
    FAIL() << "raise returned";
  } catch (const UndefinedErrorCodeException& e) {
    EXPECT_EQ(typeid(UndefinedErrorCodeException), typeid(e));
    EXPECT_EQ(0, e.getErrorCode());
    EXPECT_EQ(42, e.getCorrelationId());
    EXPECT_EQ(kText, e.getDetailedText());
    EXPECT_STREQ(stored->what(), e.what());
  }
  EXPECT_EQ(std::string("ExceptionMessage {") + kText + "} at ", stored->what());
}

}  // namespace
}  // namespace exception
}  // namespace client
}  // namespace korvane
