// The number of one-second turns the owner-connection wait takes.
#include "korvane/client/connection/OwnerConnectionFuture.h"

#include <gtest/gtest.h>

namespace korvane {
namespace client {
namespace connection {
namespace {

TEST(OwnerConnectionFutureTest, WaitTurnsFollowAttemptLimitAndPeriod) {
  EXPECT_EQ(12, OwnerConnectionFuture::waitTurns(2, 3000));
  EXPECT_EQ(0, OwnerConnectionFuture::waitTurns(0, 3000));
  EXPECT_EQ(0, OwnerConnectionFuture::waitTurns(-1, 3000));
  EXPECT_EQ(1, OwnerConnectionFuture::waitTurns(1, 999));
  // The product is taken in 64 bits.
  EXPECT_EQ(2147483647, OwnerConnectionFuture::waitTurns(2147483647, 2147483647));
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
