// The owner connection against the test member: loss and reconnection with the previous identity, a
// registration that fails or never completes, and membership events or fragments that end the event loop.
#include "korvane/client/connection/ClusterListenerThread.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/LifecycleListener.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/server/FaultRule.h"
#include "member/server/Malformed.h"
#include "member/wire/PayloadWriter.h"
#include "unit/util/ThreadTestPeer.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using E = LifecycleEvent;

class ClusterListenerThreadTest : public ClientClusterFixture {
 protected:
  // Waits for the client to be connected again after a loss: a second successful owner authentication,
  // a fresh owner connection on the member side and the CLIENT_CONNECTED event that follows it.
  bool reconnected(size_t count) {
    return eventually([&] {
      return ownerAuthentications(cluster()).size() >= count && ownerConnectionId(cluster()) >= 0 &&
             lifecycle_.count(E::CLIENT_CONNECTED) >= count;
    });
  }

  // A request that must succeed once the client is connected again.
  void expectUsable() {
    EXPECT_TRUE(context()
                    .getInvocationService()
                    .invokeOnRandomTarget(protocol::codec::ClientPingCodec::RequestParameters::encode())
                    .get(10) != nullptr);
  }
};

TEST_P(ClusterListenerThreadTest, LostOwnerConnectionIsMadeAgainWithThePreviousIdentity) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  const std::vector<testmember::AuthRecord> before = ownerAuthentications(cluster());
  ASSERT_EQ(1u, before.size());
  const int firstOwnerMember = before[0].member;
  cluster().closeConnection(ownerConnectionId(cluster()));
  ASSERT_TRUE(reconnected(2));
  const testmember::AuthRecord again = ownerAuthentications(cluster()).back();
  EXPECT_EQ(before[0].assignedUuid, again.sentUuid.value_or(""));
  EXPECT_EQ(cluster().uuid(firstOwnerMember), again.sentOwnerUuid.value_or(""));
  // The cluster recognised the returning client.
  EXPECT_EQ(before[0].assignedUuid, again.assignedUuid);
  EXPECT_EQ(1u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  // The member list was loaded again on the new owner connection.
  EXPECT_TRUE(eventually([&] { return cluster().membershipRegistrations().size() >= 1; }));
  expectUsable();
}

TEST_P(ClusterListenerThreadTest, FailedRegistrationReconnectsAndTheClientStarts) {
  cluster().faults().add(
      testmember::FaultRule::onType(kAddMembershipListenerType).onOwnerConnection(true).errorReply(3, "no"));
  makeConfig().addListener(&lifecycle_);
  std::string log;
  {
    LogCapture capture(util::INFO);
    startClient();
    log = capture.text();
  }
  EXPECT_NE(std::string::npos, log.find("Error while listening cluster events! -> "));
  EXPECT_EQ(2u, ownerAuthentications(cluster()).size());
  EXPECT_EQ(1u, lifecycle_.count(E::STARTED));
  expectUsable();
}

TEST_P(ClusterListenerThreadTest, RegistrationWithoutReplyIsGivenUpAndTheClientStarts) {
  cluster().faults().add(
      testmember::FaultRule::onType(kAddMembershipListenerType).onOwnerConnection(true).noReply());
  makeConfig().addListener(&lifecycle_);
  startClient();
  EXPECT_EQ(2u, ownerAuthentications(cluster()).size());
  EXPECT_EQ(1u, lifecycle_.count(E::STARTED));
  expectUsable();
}

TEST_P(ClusterListenerThreadTest, UnknownAttributeOperationMakesTheOwnerConnectionAgain) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  // Event 202: uuid, key, operation type, nullable value.
  testmember::PayloadWriter payload;
  testmember::write(payload, cluster().uuid(cluster().listedMembers().front()));
  testmember::write(payload, std::string("colour"));
  testmember::write(payload, static_cast<int32_t>(99));
  testmember::write(payload, std::optional<std::string>());
  cluster().broadcastMembershipEvent(202, payload.take());
  ASSERT_TRUE(reconnected(2));
  EXPECT_EQ(1u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  expectUsable();
}

TEST_P(ClusterListenerThreadTest, FragmentsPastTheCapMakeTheOwnerConnectionAgain) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  // First fragments under fresh ids, never finished: one message more than the builder keeps.
  const int count = static_cast<int>(protocol::ClientMessageBuilder::kMaxPartialMessages) + 1;
  ASSERT_TRUE(cluster().sendBytesToConnection(ownerConnectionId(cluster()),
                                              testmember::firstFragments(count, int64_t{1} << 40, 8)));
  ASSERT_TRUE(reconnected(2));
  EXPECT_EQ(1u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClusterListenerThreadTest, ::testing::ValuesIn(allShapes()), shapeName);

// Failover needs a member to fail over to.
class ClusterListenerThreadFailoverTest : public ClusterListenerThreadTest {};

TEST_P(ClusterListenerThreadFailoverTest, StoppedOwnerMemberIsReplacedByAnother) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  const testmember::AuthRecord first = ownerAuthentications(cluster()).front();
  cluster().stopMember(first.member);
  ASSERT_TRUE(reconnected(2));
  const testmember::AuthRecord again = ownerAuthentications(cluster()).back();
  EXPECT_NE(first.member, again.member);
  EXPECT_EQ(first.assignedUuid, again.sentUuid.value_or(""));
  EXPECT_EQ(cluster().uuid(first.member), again.sentOwnerUuid.value_or(""));
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClusterListenerThreadFailoverTest,
                         ::testing::Values(ClusterShape{3, true}, ClusterShape{3, false}), shapeName);

// Remembers the thread that delivers CLIENT_DISCONNECTED: the cluster listener thread.
class DisconnectingThread : public LifecycleListener {
 public:
  void lifecycleStateChanged(const LifecycleEvent& event) override {
    if (event.getState() == E::CLIENT_DISCONNECTED) {
      thread_ = util::Thread::current();
    }
  }
  util::Thread* thread() const { return thread_.load(); }

 private:
  std::atomic<util::Thread*> thread_{nullptr};
};

class OwnerAttemptWaitTest : public ClientClusterFixtureBase {
 protected:
  DisconnectingThread disconnecting_;
};

TEST_F(OwnerAttemptWaitTest, WaitBetweenPassesIsTheRestOfThePeriodInMilliseconds) {
  startCluster(1);
  ClientTimings timings;
  timings.connectionAttemptLimit = 1;
  // Whatever whole seconds a pass takes, the rest is not a whole number of seconds.
  timings.attemptPeriodMillis = 2500;
  makeConfig(true, timings).addListener(&disconnecting_);
  startClient(true);
  util::Thread* clusterThread = nullptr;
  int64_t slept = -1;
  std::string log;
  {
    LogCapture capture(util::INFO);
    cluster().stopMember(0);
    EXPECT_TRUE(eventually([&]() { return (clusterThread = disconnecting_.thread()) != nullptr; }));
    if (clusterThread != nullptr) {
      // The pause after the loss is one second; the wait between the two passes is what follows it.
      EXPECT_TRUE(eventually([&]() {
        slept = util::ThreadTestPeer::lastSleepMillis(*clusterThread);
        return slept != 1000 && slept > 0;
      }));
      // The second pass fails too and the thread ends.
      clusterThread->join();
    }
    log = capture.text();
  }
  const std::string warning = "Unable to get alive cluster connection, try in ";
  const size_t at = log.find(warning);
  ASSERT_NE(std::string::npos, at) << log;
  const long announced = std::strtol(log.c_str() + at + warning.size(), nullptr, 10);
  EXPECT_NE(std::string::npos, log.find(" ms later, attempt 1 of 1.", at)) << log;
  ASSERT_GT(announced, 0) << log;
  EXPECT_EQ(announced, slept) << log;
  EXPECT_NE(std::string::npos, log.find("Error while connecting to cluster! =>")) << log;
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
