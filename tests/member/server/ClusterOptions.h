// Settings of a test cluster, with the group credentials the member accepts by default.
#ifndef KORVANE_TESTMEMBER_SERVER_CLUSTEROPTIONS_H_
#define KORVANE_TESTMEMBER_SERVER_CLUSTEROPTIONS_H_

#include <optional>
#include <string>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

struct ClusterOptions {
  // The client's default group: the one place the member states it. The environment variables
  // KORVANE_TEST_MEMBER_GROUP_NAME and KORVANE_TEST_MEMBER_GROUP_PASSWORD override both defaults.
  static const char* const kDefaultGroupName;
  static const char* const kDefaultGroupPassword;

  int members = 1;
  std::string host = "127.0.0.1";
  // 0: every member takes an ephemeral port. Otherwise member i listens on firstPort + i.
  int firstPort = 0;
  int partitionCount = 271;
  std::string groupName;
  std::string groupPassword;
  // Custom authentication (0x0003) accepts exactly this credentials blob; unset: any blob.
  std::optional<Bytes> expectedCredentials;
  // Frames larger than this are refused as malformed.
  int32_t maxFrameLength = 64 * 1024 * 1024;

  // Defaults, with the group name and password from the environment when set there.
  static ClusterOptions defaults();
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_CLUSTEROPTIONS_H_
