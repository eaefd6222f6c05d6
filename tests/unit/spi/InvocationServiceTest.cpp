#include "korvane/client/spi/InvocationService.h"

#include <gtest/gtest.h>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace spi {
namespace {

using namespace exception;

TEST(InvocationServiceTest, OnlyTryElsewhereErrorsAreResent) {
  EXPECT_TRUE(InvocationService::isRetryableError(IOException("s", "m")));
  EXPECT_TRUE(InvocationService::isRetryableError(TargetNotMemberException("s", "m", 56, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(WrongTargetException("s", "m", 66, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(PartitionMigratingException("s", "m", 41, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(TargetDisconnectedException("s", "m", 55, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(MemberLeftException("s", "m", 35, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(RetryableKorvaneException("s", "m", 49, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(RetryableIOException("s", "m", 50, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(KorvaneInstanceNotActiveException("s")));

  EXPECT_FALSE(InvocationService::isRetryableError(IllegalStateException("s", "m", 29, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(IllegalArgumentException("s", "m", 25, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(TimeoutException("s", "m", 57, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(NullPointerException("s", "m", 39, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(IException("s", "m")));
}

}  // namespace
}  // namespace spi
}  // namespace client
}  // namespace korvane
