// Heartbeat against the test member: a member that stops answering pings makes its connection stop
// heart-beating and costs the owner connection; answered pings bring the connection back; a frame that
// never completes closes its connection.
#include "korvane/client/connection/HeartBeater.h"

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/ClientGetDistributedObjectsCodec.h"
#include "korvane/client/protocol/codec/MapGetCodec.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/FaultRule.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using E = LifecycleEvent;

constexpr uint16_t kMapGet = 0x0102;
constexpr uint16_t kGetDistributedObjects = 0x000C;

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

// A member whose reply starts a frame that it never completes: the bytes that follow (answered pings) are
// swallowed by the unfinished frame, so only complete frames count as life, and the unfinished frame
// closes its connection after the heartbeat time-out.
struct StalledFrame {
  const char* name;
  testmember::Malformed kind;
  bool pingsAnswered;
  bool retryable;  // the stalled call is resent; else it fails
};

const StalledFrame kStalledFrames[] = {
    {"a frame announced and never finished while pings are answered, a retryable call",
     testmember::Malformed::kNeverCompleted, true, true},
    {"a frame announced and never finished while pings are answered, a call that is not retried",
     testmember::Malformed::kNeverCompleted, true, false},
    {"a reply cut in its header, then silence, a call that is not retried",
     testmember::Malformed::kCutInHeader, false, false},
};

class HeartBeaterStalledFrameTest : public ClientClusterFixture {
 protected:
  // Waits (bounded) for the outcome of a call that is resent: the value it read.
  std::string resentValue(connection::CallFuture future) {
    try {
      std::unique_ptr<protocol::ClientMessage> reply = future.get(20);
      std::unique_ptr<serialization::pimpl::Data> value =
          protocol::codec::MapGetCodec::ResponseParameters::decode(*reply).response;
      return value ? *context().getSerializationService().toObject<std::string>(*value) : "(none)";
    } catch (exception::IException& e) {
      return std::string("failed: ") + e.what();
    }
  }

  // Waits (bounded) for the outcome of a call that is not resent: true when it failed as a call on a
  // closing or silent connection does.
  static bool failedAsSpecified(connection::CallFuture future) {
    try {
      future.get(20);
    } catch (exception::IOException& e) {
      return e.getMessage() == "Connection closed.";
    } catch (exception::TimeoutException& e) {
      return e.getSource() == "Future::get(timeInSeconds)";
    } catch (exception::IException&) {
    }
    return false;
  }
};

TEST_P(HeartBeaterStalledFrameTest, AFrameThatNeverCompletesClosesItsConnection) {
  startClient();
  TestMapProxy map("stalled", context());
  map.put("k", "v");
  spi::InvocationService& invocation = context().getInvocationService();
  for (const StalledFrame& c : kStalledFrames) {
    SCOPED_TRACE(c.name);
    if (c.retryable && !smart()) {
      // Without smart routing a resend to the one member renews its connection, and with it the owner
      // connection, for every call pending there: the resend path is then one of reconnecting.
      continue;
    }
    // The case before may have cost the owner connection.
    ASSERT_TRUE(eventually([&] {
      boost::shared_ptr<connection::Connection> owner =
          context().getConnectionManager().getOwnerConnectionFuture().get();
      return owner && owner->live;
    }));
    boost::shared_ptr<connection::Connection> stalled =
        context().getConnectionManager().getOrConnect(memberAddress(cluster(), 0));
    const uint16_t type = c.retryable ? kMapGet : kGetDistributedObjects;
    const int rule = cluster().faults().add(
        testmember::FaultRule::onType(type).onOwnerConnection(false).malformedReply(c.kind));
    const int silence =
        c.pingsAnswered
            ? -1
            : cluster().faults().add(
                  testmember::FaultRule::onType(kPingType).onOwnerConnection(false).noReply().always());
    std::string log;
    {
      LogCapture capture(util::WARNING);
      if (c.retryable) {
        EXPECT_EQ("v",
                  resentValue(invocation.invokeOnPartitionOwner(map.getRequest("k"), map.partitionOf("k"))));
      } else {
        EXPECT_TRUE(failedAsSpecified(invocation.invokeOnRandomTarget(
            protocol::codec::ClientGetDistributedObjectsCodec::RequestParameters::encode())));
      }
      EXPECT_TRUE(eventually([&] { return !stalled->live; }));
      log = capture.text();
    }
    EXPECT_EQ(1, cluster().faults().applied(rule));
    cluster().faults().remove(rule);
    if (silence >= 0) {
      cluster().faults().remove(silence);
    }
    if (!smart() && !c.pingsAnswered) {
      // Without smart routing the silence alone closes the connection first.
      continue;
    }
    std::ostringstream expected;
    expected << "A frame from " << stalled->getRemoteEndpoint()
             << " did not complete within the heartbeat timeout";
    EXPECT_NE(std::string::npos, log.find(expected.str())) << log;
  }
  EXPECT_EQ("v", *map.get("k"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeartBeaterStalledFrameTest,
                         ::testing::Values(ClusterShape{1, true}, ClusterShape{1, false}), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
