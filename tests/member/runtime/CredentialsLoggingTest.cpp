// The group password never appears in the client's log output, whatever the log level and outcome.
#include <gtest/gtest.h>

#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ILogger.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Runs a client against a one-member cluster with a distinctive group password and searches the
// captured output, and any exception text, for that password. One test covers a successful session
// up to client destruction, the other a handshake with a wrong password. Both run with smart
// routing on and off, at the finest log level.
const char* const kPassword = "pw-7f3a-not-for-logs";

class CredentialsLoggingTest : public ClientClusterFixtureBase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    testmember::ClusterOptions options = testmember::ClusterOptions::defaults();
    options.groupPassword = kPassword;
    startCluster(1, options);
    util::ILogger::getLogger()->setLogLevel(util::FINEST);
  }
  void TearDown() override {
    // The logger is reached through a static accessor, so the level set in SetUp would otherwise
    // carry over into later tests.
    util::ILogger::getLogger()->setLogLevel(util::INFO);
    ClientClusterFixtureBase::TearDown();
  }
};

TEST_P(CredentialsLoggingTest, FullHandshakeAndShutdownNeverLogThePassword) {
  std::string out;
  {
    korvane::testing::StdoutCapture capture;
    startClient(GetParam());
    TestMapProxy map("logged", context());
    map.put("k", "v");
    map.get("k");
    // Destroying the client while the capture is still open brings its shutdown output into the
    // searched text.
    client_.reset();
    out = capture.text();
  }
  // Shows that the capture really holds client output; an empty capture would pass the password
  // check below.
  EXPECT_NE(std::string::npos, out.find("LifecycleService::LifecycleEvent STARTED"));
  EXPECT_EQ(std::string::npos, out.find(kPassword));
}

TEST_P(CredentialsLoggingTest, RefusedHandshakeNeverLogsOrReportsThePassword) {
  ClientTimings timings;
  timings.connectionAttemptLimit = 0;
  makeConfig(GetParam(), timings);
  // The wrong password begins with the right one, so a search for kPassword finds either.
  const std::string wrongPassword = std::string(kPassword) + "-wrong";
  config::GroupConfig group(cluster().options().groupName, wrongPassword);
  config().setGroupConfig(group);
  std::string out;
  std::string what;
  {
    korvane::testing::StdoutCapture capture;
    try {
      startClient(GetParam());
    } catch (exception::IException& e) {
      what = e.what();
    }
    out = capture.text();
  }
  // Stays empty if startClient does not throw, so this also checks that the handshake was refused.
  EXPECT_FALSE(what.empty());
  EXPECT_EQ(std::string::npos, out.find(wrongPassword));
  EXPECT_EQ(std::string::npos, out.find(kPassword));
  EXPECT_EQ(std::string::npos, what.find(kPassword));
}

INSTANTIATE_TEST_SUITE_P(Routing, CredentialsLoggingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Smart" : "Unisocket");
                         });

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
