// Default cluster settings.
#include "member/server/ClusterOptions.h"

#include <cstdlib>

namespace korvane {
namespace testmember {

// The build's setting, which the library and the test member share.
#if !defined(KORVANE_DEFAULT_GROUP_NAME) || !defined(KORVANE_DEFAULT_GROUP_PASSWORD)
#error "KORVANE_DEFAULT_GROUP_NAME and KORVANE_DEFAULT_GROUP_PASSWORD come from the build"
#endif
const char* const ClusterOptions::kDefaultGroupName = KORVANE_DEFAULT_GROUP_NAME;
const char* const ClusterOptions::kDefaultGroupPassword = KORVANE_DEFAULT_GROUP_PASSWORD;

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
