// Default cluster settings.
#include "member/server/ClusterOptions.h"

#include <cstdlib>

namespace korvane {
namespace testmember {

const char* const ClusterOptions::kDefaultGroupName = "dev";
const char* const ClusterOptions::kDefaultGroupPassword = "blu-tide";

ClusterOptions ClusterOptions::defaults() {
  ClusterOptions o;
  const char* name = std::getenv("KORVANE_TEST_MEMBER_GROUP_NAME");
  const char* password = std::getenv("KORVANE_TEST_MEMBER_GROUP_PASSWORD");
  o.groupName = name != nullptr ? name : kDefaultGroupName;
  o.groupPassword = password != nullptr ? password : kDefaultGroupPassword;
  return o;
}

}  // namespace testmember
}  // namespace korvane
