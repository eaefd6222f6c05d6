// Heartbeat against the test member: a member that stops answering pings makes its connection stop
// heart-beating and costs the owner connection; answered pings bring the connection back.
#include "korvane/client/connection/HeartBeater.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/server/FaultRule.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using E = LifecycleEvent;

class HeartBeaterLivenessTest : public ClientClusterFixture {};

TEST_P(HeartBeaterLivenessTest, UnansweredPingsStopHeartBeatingAndAnsweredOnesRestoreIt) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  const int ownerMember = ownerAuthentications(cluster()).front().member;
  const Address address = memberAddress(cluster(), ownerMember);
  connection::ConnectionManager& manager = context().getConnectionManager();
  boost::shared_ptr<connection::Connection> watched = manager.getOrConnect(address);
  // Only pings are refused: the connection stays open but nothing is read on it any more.
  const int rule = cluster().faults().add(testmember::FaultRule::onType(kPingType)
                                              .onMember(ownerMember)
                                              .onOwnerConnection(false)
                                              .noReply()
                                              .always());
  std::string log;
  {
    LogCapture capture(util::WARNING);
    ASSERT_TRUE(eventually([&] { return !watched->isHeartBeating(); }));
    // The owner connection leads to the same member, so it is given up in both routing modes.
    ASSERT_TRUE(eventually([&] { return lifecycle_.count(E::CLIENT_DISCONNECTED) >= 1; }));
    log = capture.text();
  }
  std::ostringstream expected;
  expected << "Heartbeat to connection  " << address << " is failed. ";
  EXPECT_NE(std::string::npos, log.find(expected.str()));
  if (smart()) {
    // With smart routing the silent connection itself stays open and keeps being pinged.
    EXPECT_TRUE(watched->live);
  } else {
    EXPECT_TRUE(eventually([&] { return !watched->live; }));
  }
  cluster().faults().remove(rule);
  if (smart()) {
    EXPECT_TRUE(eventually([&] { return watched->isHeartBeating(); }));
  }
  // The client is connected again and its connections answer.
  ASSERT_TRUE(eventually([&] { return lifecycle_.count(E::CLIENT_CONNECTED) >= 2; }));
  boost::shared_ptr<connection::Connection> current = manager.getOrConnect(address);
  EXPECT_TRUE(current->isHeartBeating());
  EXPECT_TRUE(pingOn(context(), current) != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeartBeaterLivenessTest, ::testing::ValuesIn(allShapes()), shapeName);

// With smart routing a silent member that is not the owner member costs only its own connection's flag.
class HeartBeaterSmartTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override { startCluster(3); }
};

TEST_F(HeartBeaterSmartTest, SilentMemberOtherThanTheOwnerKeepsTheOwnerConnection) {
  makeConfig(true).addListener(&lifecycle_);
  startClient(true);
  const int ownerMember = ownerAuthentications(cluster()).front().member;
  int other = -1;
  for (int member : cluster().listedMembers()) {
    if (member != ownerMember) {
      other = member;
      break;
    }
  }
  boost::shared_ptr<connection::Connection> watched =
      context().getConnectionManager().getOrConnect(memberAddress(cluster(), other));
  cluster().faults().add(testmember::FaultRule::onType(kPingType).onMember(other).noReply().always());
  ASSERT_TRUE(eventually([&] { return !watched->isHeartBeating(); }));
  EXPECT_TRUE(watched->live);
  EXPECT_EQ(0u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  EXPECT_EQ(1u, ownerAuthentications(cluster()).size());
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
