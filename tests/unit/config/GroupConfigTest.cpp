/*
 * Checks that a default-built group config is named "dev" and carries the default password, and
 * that the setters return the config so that calls can be chained.
 */
#include "korvane/client/config/GroupConfig.h"

#include <gtest/gtest.h>

namespace korvane {
namespace client {
namespace config {
namespace {

TEST(GroupConfigTest, DefaultsToDevGroupWithDefaultPassword) {
  GroupConfig group;
  EXPECT_EQ("dev", group.getName());
  EXPECT_EQ(GroupConfig::kDefaultGroupPassword, group.getPassword());
  EXPECT_EQ(std::string("blu-tide"), GroupConfig::kDefaultGroupPassword);
}

TEST(GroupConfigTest, SettersChainAndReplace) {
  GroupConfig group("a", "b");
  // Both constructor values are overwritten, not kept alongside.
  group.setName("name").setPassword("secret");
  EXPECT_EQ("name", group.getName());
  EXPECT_EQ("secret", group.getPassword());
}

}  // namespace
}  // namespace config
}  // namespace client
}  // namespace korvane
