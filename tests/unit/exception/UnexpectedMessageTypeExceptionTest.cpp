// The text of a reply of the wrong message type, and what its raise() keeps.
#include "korvane/client/exception/UnexpectedMessageTypeException.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace korvane {
namespace client {
namespace exception {
namespace {

// Checks an exception that records two message types and puts both into its report. The base
// report, with an empty message, stands in square brackets and the type sentence follows it.
// Raising a stored object gives up this class: only the base part arrives at the handler.
TEST(UnexpectedMessageTypeExceptionTest, TextNamesExpectedThenReceivedType) {
  // The constructor takes the received type first and the expected one second, the reverse of the
  // order in the text.
  UnexpectedMessageTypeException e("MapPutCodec::ResponseParameters::decode", 104, 105);
  EXPECT_STREQ(
      "[ExceptionMessage {} at MapPutCodec::ResponseParameters::decode] Expected type:105, but message type "
      "is:104",
      e.what());
  EXPECT_EQ("MapPutCodec::ResponseParameters::decode", e.getSource());
  EXPECT_EQ("", e.getMessage());
  EXPECT_EQ(104, e.getReceivedType());
  EXPECT_EQ(105, e.getExpectedType());
}

TEST(UnexpectedMessageTypeExceptionTest, StandardHandlerReadsTheTextAndNegativesKeepTheirSign) {
  try {
    throw UnexpectedMessageTypeException("X::decode", 65535, -1);
  } catch (const std::exception& e) {
    EXPECT_STREQ("[ExceptionMessage {} at X::decode] Expected type:-1, but message type is:65535", e.what());
  }
}

TEST(UnexpectedMessageTypeExceptionTest, RaiseThrowsThePlainBase) {
  std::unique_ptr<IException> stored(new UnexpectedMessageTypeException("X::decode", 1, 2));
  try {
    stored->raise();
    FAIL() << "raise returned";
  } catch (const IException& e) {
    // The handler would accept a derived object too, so the exact type is checked. The thrown
    // object keeps the source, but its report has neither the brackets nor the two types.
    EXPECT_EQ(typeid(IException), typeid(e));
    EXPECT_EQ("X::decode", e.getSource());
    EXPECT_STREQ("ExceptionMessage {} at X::decode", e.what());
  }
}

}  // namespace
}  // namespace exception
}  // namespace client
}  // namespace korvane
