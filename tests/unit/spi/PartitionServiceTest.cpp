#include "korvane/client/spi/PartitionService.h"

#include <gtest/gtest.h>

#include <climits>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace spi {
namespace {

TEST(PartitionServiceTest, PartitionIdFromHash) {
  struct Case {
    int32_t hash;
    int32_t count;
    int expected;
  };
  const Case cases[] = {{INT32_MIN, 271, 0}, {-7, 271, 7},    {542, 271, 0},
                        {0, 271, 0},         {270, 271, 270}, {INT32_MAX, 271, INT32_MAX % 271},
                        {-1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, PartitionService::computePartitionId(c.hash, c.count)) << c.hash;
  }
}

TEST(PartitionServiceTest, NoTableMeansIllegalStateNotADivisionByZero) {
  EXPECT_THROW(PartitionService::computePartitionId(12, 0), exception::IllegalStateException);
  EXPECT_THROW(PartitionService::computePartitionId(INT32_MIN, 0), exception::IllegalStateException);
}

}  // namespace
}  // namespace spi
}  // namespace client
}  // namespace korvane
