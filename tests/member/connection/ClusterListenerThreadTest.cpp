// The owner connection against the test member: loss and reconnection with the previous identity, a
// registration that fails or never completes, and membership events or fragments that end the event loop.
#include "korvane/client/connection/ClusterListenerThread.h"

#include <atomic>
#include <cstdlib>
#include <iterator>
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
#include "member/wire/Frame.h"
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

// A member that stops in the middle of a frame on the owner connection.
class OwnerConnectionStallTest : public ClusterListenerThreadTest {
 protected:
  // The member-side id of the owner connection once the client follows its events: the only owner
  // connection left, registered for membership events, and ready for requests (its member list is loaded).
  int listeningOwnerConnection(size_t connected) {
    int id = -1;
    const bool found = eventually([&] {
      int owners = 0;
      for (const testmember::ConnectionInfo& c : cluster().connections()) {
        if (c.ownerConnection && c.authenticated) {
          ++owners;
          id = c.id;
        }
      }
      bool registered = false;
      for (const testmember::RegistrationInfo& r : cluster().membershipRegistrations()) {
        registered = registered || r.connectionId == id;
      }
      return owners == 1 && registered && lifecycle_.count(E::CLIENT_CONNECTED) >= connected;
    });
    if (!found) {
      return -1;
    }
    context().getConnectionManager().getOwnerConnectionFuture().getOrWaitForCreation();
    return id;
  }
};

// While the client starts, a stalled frame on the owner connection is a failed attempt: the authentication
// is bounded by the connection time-out, the membership registration by the heartbeat time-out.
TEST_P(OwnerConnectionStallTest, FrameStalledDuringTheStartIsAFailedAttempt) {
  using testmember::FaultRule;
  using testmember::Malformed;
  struct Case {
    const char* what;
    FaultRule rule;
  };
  // The client's first authentication is the owner connection's.
  const Case cases[] = {
      {"an authentication reply that never completes",
       FaultRule::onType(kAuthenticationType).malformedReply(Malformed::kNeverCompleted)},
      {"an authentication reply cut in its header",
       FaultRule::onType(kAuthenticationType).malformedReply(Malformed::kCutInHeader)},
      {"a member list that never completes", FaultRule::onType(kAddMembershipListenerType)
                                                 .toFirstEvent()
                                                 .malformedReply(Malformed::kNeverCompleted)},
      {"a registration reply cut in its header",
       FaultRule::onType(kAddMembershipListenerType).malformedReply(Malformed::kCutInHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rule = cluster().faults().add(c.rule);
    LifecycleRecorder lifecycle;
    makeConfig().addListener(&lifecycle);
    EXPECT_FALSE(startClientGuarded(smart()));
    EXPECT_EQ(1, cluster().faults().applied(rule));
    EXPECT_EQ(1u, lifecycle.count(E::STARTED));
    EXPECT_EQ(1u, lifecycle.count(E::CLIENT_CONNECTED));
    if (client_) {
      expectUsable();
    }
    client_.reset();
    cluster().faults().remove(rule);
  }
}

// Once started, a frame on the owner connection must complete within the heartbeat time-out, as on every
// connection: bytes of a frame that never completes are no sign of life, and a fragment past the largest
// message is refused on its header. The owner connection is then made again.
TEST_P(OwnerConnectionStallTest, FrameStalledWhileListeningMakesTheOwnerConnectionAgain) {
  const testmember::Bytes header = testmember::headerBytes(
      1 << 20, testmember::kFlagWhole | testmember::kFlagEvent, 200, int64_t{1} << 40);
  testmember::Bytes pastLargest = testmember::firstFragments(1, int64_t{1} << 41, 8);
  const testmember::Bytes middle =
      testmember::headerBytes(protocol::ClientMessageBuilder::MAX_FRAME_LENGTH, 0, 104, int64_t{1} << 41);
  pastLargest.insert(pastLargest.end(), middle.begin(), middle.end());
  struct Case {
    const char* what;
    testmember::Bytes bytes;
    bool moreBytes;  // bytes go on coming, a few at a time
  };
  const Case cases[] = {
      {"two bytes of a frame length", testmember::Bytes(header.begin(), header.begin() + 2), false},
      {"a frame cut in its header", testmember::Bytes(header.begin(), header.begin() + 10), false},
      {"a frame announced and never finished while its bytes keep coming", header, true},
      {"a fragment that would take its message past the largest", pastLargest, false},
  };
  makeConfig().addListener(&lifecycle_);
  startClient();
  size_t connected = 1;
  std::string log;
  {
    LogCapture capture(util::WARNING);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const int owner = listeningOwnerConnection(connected);
      ASSERT_GE(owner, 0);
      ASSERT_TRUE(cluster().sendBytesToConnection(owner, c.bytes));
      ++connected;
      ASSERT_TRUE(eventually([&] {
        if (c.moreBytes) {
          cluster().sendBytesToConnection(owner, testmember::Bytes(16, 0));
        }
        return lifecycle_.count(E::CLIENT_DISCONNECTED) >= connected - 1;
      }));
    }
    log = capture.text();
  }
  EXPECT_NE(std::string::npos, log.find("past the largest frame")) << log;
  EXPECT_GE(listeningOwnerConnection(connected), 0);
  EXPECT_EQ(std::size(cases), lifecycle_.count(E::CLIENT_DISCONNECTED));
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Shapes, OwnerConnectionStallTest,
                         ::testing::Values(ClusterShape{1, true}, ClusterShape{3, false}), shapeName);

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
