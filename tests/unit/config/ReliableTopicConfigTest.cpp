/*
 * Checks that the read batch size starts at 10, takes 1 as a valid value, and refuses zero and
 * negative sizes with an exception.
 */
#include "korvane/client/config/ReliableTopicConfig.h"

#include <gtest/gtest.h>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace config {
namespace {

TEST(ReliableTopicConfigTest, NamedConfigHasDefaultBatchSize) {
  ReliableTopicConfig config("t");
  EXPECT_EQ("t", config.getName());
  EXPECT_EQ(10, config.getReadBatchSize());
  EXPECT_EQ(10, ReliableTopicConfig::DEFAULT_READ_BATCH_SIZE);
}

TEST(ReliableTopicConfigTest, RefusesBatchSizesBelowOne) {
  for (int size : {0, -3}) {
    ReliableTopicConfig config("t");
    try {
      config.setReadBatchSize(size);
      // FAIL() returns from the test rather than throwing, so the catch below cannot hide it.
      FAIL() << "accepted " << size;
    } catch (exception::IllegalArgumentException& e) {
      EXPECT_EQ("ReliableTopicConfig::setReadBatchSize", e.getSource());
      EXPECT_EQ("readBatchSize should be positive", e.getMessage());
      EXPECT_EQ(25, e.getErrorCode());
      EXPECT_EQ(-1, e.getCauseErrorCode());
    }
    // A refused size must leave the default in place.
    EXPECT_EQ(10, config.getReadBatchSize());
  }
}

TEST(ReliableTopicConfigTest, AcceptsPositiveBatchSizeAndChains) {
  ReliableTopicConfig config("t");
  // Equal addresses show that the setter returns the config itself, not a copy.
  EXPECT_EQ(&config, &config.setReadBatchSize(1));
  EXPECT_EQ(1, config.getReadBatchSize());
}

}  // namespace
}  // namespace config
}  // namespace client
}  // namespace korvane
