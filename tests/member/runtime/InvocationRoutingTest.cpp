// Routing of requests to partition owners and random members, and how refused, failed and lost calls are
// resent or delivered, observed through the test member's journal.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/client/LoadBalancer.h"
#include "korvane/client/Member.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/FaultRule.h"
#include "member/wire/Serialized.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using testmember::FaultRule;
using testmember::JournalEntry;
using testmember::Malformed;

const uint16_t kMapPut = 0x0101;
const uint16_t kMapGet = 0x0102;
const uint16_t kMapSize = 0x012e;

// Protocol error codes.
const int32_t kTargetNotMember = 56;
const int32_t kIllegalState = 29;

class InvocationRoutingTest : public ClientClusterFixture {
 protected:
  TestMapProxy& map() {
    if (!map_) {
      map_.reset(new TestMapProxy("routing", context()));
    }
    return *map_;
  }

  std::vector<JournalEntry> requests(uint16_t type) { return cluster().journal().ofType(type); }

  // One get answered with a malformed frame of `fault`: the connection is closed and the call resent.
  void expectResentAfterMalformedReply(Malformed fault) {
    cluster().journal().clear();
    const int rule = cluster().faults().add(FaultRule::onType(kMapGet).malformedReply(fault));
    // The connection that carried the bad frame is closed and the call goes out again. The wait is bounded
    // so that a frame the client keeps waiting for shows as a failure, not a hang.
    connection::CallFuture future = context().getInvocationService().invokeOnPartitionOwner(
        map().getRequest("k"), map().partitionOf("k"));
    std::unique_ptr<protocol::ClientMessage> reply;
    ASSERT_NO_THROW(reply = future.get(20)) << "malformed kind " << static_cast<int>(fault);
    ASSERT_TRUE(reply);
    std::unique_ptr<serialization::pimpl::Data> value =
        protocol::codec::MapGetCodec::ResponseParameters::decode(*reply).response;
    ASSERT_TRUE(value);
    EXPECT_EQ("v", *context().getSerializationService().toObject<std::string>(*value));
    EXPECT_EQ(1, cluster().faults().applied(rule));
    // The member may journal a request only after it answered it.
    EXPECT_TRUE(
        cluster().journal().waitFor([](const JournalEntry& e) { return e.type == kMapGet; }, 2, kWaitLimit));
    EXPECT_EQ(2u, requests(kMapGet).size());
  }

  std::unique_ptr<TestMapProxy> map_;
};

TEST_P(InvocationRoutingTest, KeyedRequestsReachTheirPartitionOwnerOrTheOwnerMember) {
  startClient();
  for (int i = 0; i < 30; ++i) {
    map().put("key-" + std::to_string(i), "value");
  }
  const int owner = ownerMember();
  ASSERT_GE(owner, 0);
  std::vector<JournalEntry> puts = requests(kMapPut);
  ASSERT_EQ(30u, puts.size());
  for (const JournalEntry& put : puts) {
    EXPECT_EQ(put.computedPartitionId, put.framePartitionId);
    EXPECT_FALSE(put.ownerConnection);
    if (smart()) {
      EXPECT_TRUE(put.reachedOwner())
          << "partition " << put.computedPartitionId << " at member " << put.member;
    } else {
      EXPECT_EQ(owner, put.member);
    }
  }
  EXPECT_EQ("value", *map().get("key-3"));
}

TEST_P(InvocationRoutingTest, RandomTargetRequestsFollowTheBalancerOrTheOwnerMember) {
  startClient();
  for (int i = 0; i < 12; ++i) {
    map().size();
  }
  std::set<int> targets;
  for (const JournalEntry& entry : requests(kMapSize)) {
    targets.insert(entry.member);
    EXPECT_EQ(-1, entry.framePartitionId);
  }
  if (smart()) {
    EXPECT_EQ(static_cast<size_t>(members()), targets.size());
  } else {
    EXPECT_EQ((std::set<int>{ownerMember()}), targets);
  }
}

TEST_P(InvocationRoutingTest, TypedInvokeDecodesTheReplyOrRefusesAnotherType) {
  startClient();
  map().put("a", "1");
  map().put("b", "2");
  EXPECT_EQ(2, map().sizeOnPartition(0));
  EXPECT_THROW(map().sizeDecodedAsContainsKey(0), exception::UnexpectedMessageTypeException);
  std::vector<JournalEntry> sizes = requests(kMapSize);
  ASSERT_EQ(2u, sizes.size());
  EXPECT_EQ(0, sizes[0].framePartitionId);
  if (smart()) {
    EXPECT_EQ(cluster().partitionOwner(0), sizes[0].member);
  }
}

TEST_P(InvocationRoutingTest, DestroySendsOneDestroyProxyRequestAfterTheHook) {
  startClient();
  map().destroy();
  EXPECT_EQ(1, map().onDestroyCalls);
  std::vector<JournalEntry> destroys = requests(0x0006);
  ASSERT_EQ(1u, destroys.size());
  testmember::PayloadReader in(destroys[0].payload.data(), destroys[0].payload.size());
  testmember::codec::ClientDestroyProxyRequest request =
      testmember::codec::ClientDestroyProxyRequest::decode(in);
  EXPECT_EQ("routing", request.name);
  EXPECT_EQ("kv:impl:mapService", request.serviceName);
  EXPECT_EQ(-1, destroys[0].framePartitionId);
  // The proxy value stays usable.
  map().put("k", "v");
}

TEST_P(InvocationRoutingTest, CorrelationIdsAreNeverReused) {
  startClient();
  for (int i = 0; i < 10; ++i) {
    map().put("k" + std::to_string(i), "v");
    map().size();
  }
  // The member checks every frame of a client for a repeated correlation id and reports it as an error,
  // which TearDown turns into a failure.
  std::set<int64_t> ids;
  for (const JournalEntry& entry : cluster().journal().entries()) {
    if (!entry.ownerConnection && entry.type != 0x0002) {
      EXPECT_TRUE(ids.insert(entry.correlationId).second) << entry.correlationId;
    }
  }
}

TEST_P(InvocationRoutingTest, TryElsewhereErrorOnARetryableRequestIsResent) {
  startClient();
  map().put("k", "v");
  cluster().faults().add(FaultRule::onType(kMapGet).errorReply(kTargetNotMember));
  std::unique_ptr<std::string> value = map().get("k");
  ASSERT_TRUE(value);
  EXPECT_EQ("v", *value);
  std::vector<JournalEntry> gets = requests(kMapGet);
  ASSERT_EQ(2u, gets.size());
  EXPECT_NE(gets[0].correlationId, gets[1].correlationId);
}

TEST_P(InvocationRoutingTest, DeterministicErrorReachesTheCallerAtOnceWithItsClass) {
  startClient();
  cluster().faults().add(FaultRule::onType(kMapGet).errorReply(kIllegalState, "no such state"));
  try {
    map().get("k");
    FAIL() << "no exception";
  } catch (exception::IllegalStateException& e) {
    EXPECT_EQ(kIllegalState, e.getErrorCode());
  }
  EXPECT_EQ(1u, requests(kMapGet).size());
}

TEST_P(InvocationRoutingTest, ErrorOnANonRetryableRequestIsDeliveredWithoutRedo) {
  startClient();
  cluster().faults().add(FaultRule::onType(kMapPut).errorReply(kTargetNotMember));
  EXPECT_THROW(map().put("k", "v"), exception::TargetNotMemberException);
  EXPECT_EQ(1u, requests(kMapPut).size());
}

TEST_P(InvocationRoutingTest, RedoOperationResendsANonRetryableRequest) {
  makeConfig().setRedoOperation(true);
  startClient();
  cluster().faults().add(FaultRule::onType(kMapPut).errorReply(kTargetNotMember));
  EXPECT_FALSE(map().put("k", "v"));
  EXPECT_EQ(2u, requests(kMapPut).size());
  EXPECT_EQ("v", *map().get("k"));
}

TEST_P(InvocationRoutingTest, RetryExhaustionEndsWithInstanceNotActive) {
  startClient();
  cluster().faults().add(FaultRule::onType(kMapGet).errorReply(kTargetNotMember).always());
  try {
    map().get("k");
    FAIL() << "no exception";
  } catch (exception::KorvaneInstanceNotActiveException& e) {
    EXPECT_EQ(0u, e.getSource().find("Address["));
    EXPECT_EQ("", e.getMessage());
  }
  // The first send and three resends; the fourth resend fails the call.
  EXPECT_EQ(4u, requests(kMapGet).size());
}

TEST_P(InvocationRoutingTest, LostConnectionResendsRetryableAndFailsOtherPendingCalls) {
  startClient();
  map().put("k", "v");
  cluster().faults().add(FaultRule::onType(kMapGet).closeBeforeReply());
  std::unique_ptr<std::string> value = map().get("k");
  ASSERT_TRUE(value);
  EXPECT_EQ("v", *value);
  EXPECT_EQ(2u, requests(kMapGet).size());

  cluster().faults().add(FaultRule::onType(kMapPut).closeBeforeReply());
  try {
    map().put("k", "w");
    FAIL() << "no exception";
  } catch (exception::IOException& e) {
    EXPECT_EQ("InvocationService::cleanResources", e.getSource());
    EXPECT_EQ("Connection closed.", e.getMessage());
  }
  // The client carries on with new connections.
  EXPECT_TRUE(eventually([this]() {
    try {
      return map().get("k") != nullptr;
    } catch (exception::IException&) {
      return false;
    }
  }));
}

TEST_P(InvocationRoutingTest, ShutdownFailsPendingCalls) {
  startClient();
  cluster().faults().add(FaultRule::onType(kMapGet).noReply());
  connection::CallFuture future =
      context().getInvocationService().invokeOnRandomTarget(map().getRequest("k"));
  ASSERT_TRUE(
      cluster().journal().waitFor([](const JournalEntry& e) { return e.type == kMapGet; }, 1, kWaitLimit));
  client().shutdown();
  try {
    future.get();
    FAIL() << "no exception";
  } catch (exception::IllegalStateException& e) {
    EXPECT_EQ("Invocation service is not open.", e.getMessage());
  }
}

TEST_P(InvocationRoutingTest, MalformedFramesCloseTheConnectionAndTheCallIsResent) {
  startClient();
  map().put("k", "v");
  const Malformed frameFaults[] = {Malformed::kLengthBelowHeader, Malformed::kNegativeLength};
  for (Malformed fault : frameFaults) {
    expectResentAfterMalformedReply(fault);
  }
}

// Disabled until the read path bounds the frame length: today a length field of 0x7ffffff0 makes the
// connection wait for a 2 GiB frame, swallowing every later reply, and the call never completes.
TEST_P(InvocationRoutingTest, ImplausibleFrameLengthClosesTheConnectionAndTheCallIsResent) {
  startClient();
  map().put("k", "v");
  expectResentAfterMalformedReply(Malformed::kHugeLength);
}

TEST_P(InvocationRoutingTest, MalformedPayloadGivesTheCallerAnExceptionAndTheClientGoesOn) {
  startClient();
  map().put("k", "v");
  // The client reads fields from the end of the fixed header, so a wrong data offset is harmless.
  const Malformed payloadFaults[] = {Malformed::kCountPastEnd, Malformed::kNegativeCount,
                                     Malformed::kShortBlob, Malformed::kTruncatedPayload,
                                     Malformed::kDataOffsetPastLength};
  for (Malformed fault : payloadFaults) {
    cluster().faults().add(FaultRule::onType(kMapGet).malformedReply(fault));
    try {
      map().get("k");
    } catch (exception::IException&) {
      // A clear exception is fine; a crash or an over-read is not.
    }
    EXPECT_EQ("v", *map().get("k"));
  }
}

TEST_P(InvocationRoutingTest, AConnectionClosedOnAClosedServiceSaysThatNoListenerIsMadeAgain) {
  startClient();
  map().put("k", "v");
  std::vector<boost::shared_ptr<connection::Connection> > open =
      context().getConnectionManager().getConnections();
  ASSERT_FALSE(open.empty());
  korvane::testing::StdoutCapture output;
  context().getInvocationService().shutdown();
  open[0]->close();
  const std::string text = output.text();
  EXPECT_NE(std::string::npos, text.find("There are 0 event handler promises on connection")) << text;
  // Also without a registration on the connection.
  EXPECT_NE(std::string::npos,
            text.find("[InvocationService::cleanEventHandlers] The service is closed. Shall "
                      "not retry registering any event handler if exists."))
      << text;
}

// Hands out the scripted members first, then always the fallback member.
class ScriptedBalancer : public LoadBalancer {
 public:
  void init(Cluster&) override {}
  Member next() override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!script_.empty()) {
      Address next = script_.front();
      script_.erase(script_.begin());
      return Member(next);
    }
    return Member(fallback_);
  }
  void set(const std::vector<Address>& script, const Address& fallback) {
    std::lock_guard<std::mutex> guard(mutex_);
    script_ = script;
    fallback_ = fallback;
  }

 private:
  std::mutex mutex_;
  std::vector<Address> script_;
  Address fallback_;
};

TEST_P(InvocationRoutingTest, AResendAfterARefusalNamesTheRefusedConnection) {
  if (members() < 3 || !smart()) {
    GTEST_SKIP() << "needs two silent members apart from the owner connection's";
  }
  ScriptedBalancer balancer;
  Address first(cluster().address(0).host, cluster().address(0).port);
  balancer.set({}, first);
  makeConfig().setLoadBalancer(&balancer);
  startClient();
  const int owner = ownerMember();
  ASSERT_GE(owner, 0);
  std::vector<int> silent;
  for (int m = 0; m < members(); ++m) {
    if (m != owner) silent.push_back(m);
  }
  auto addressOf = [&](int m) { return Address(cluster().address(m).host, cluster().address(m).port); };
  // A key of the first silent member; both silent members get a connection first.
  auto keyOf = [&](int member) {
    for (int i = 0;; ++i) {
      const std::string key = "key" + std::to_string(i);
      if (cluster().partitionOwner(cluster().partitionIdOf(testmember::stringBlob(key))) == member)
        return key;
    }
  };
  const std::string key = keyOf(silent[0]);
  map().put(key, "v");
  map().put(keyOf(silent[1]), "v");
  balancer.set({addressOf(silent[1])}, addressOf(owner));
  for (int m : silent) cluster().pauseMember(m);
  connection::ConnectionManager& connections = context().getConnectionManager();
  ASSERT_TRUE(eventually([&] {
    for (int m : silent) {
      boost::shared_ptr<connection::Connection> c = connections.getConnectionIfAvailable(addressOf(m));
      if (!c || c->isHeartBeating()) return false;
    }
    return true;
  }));
  korvane::testing::StdoutCapture output;
  // Refused by the first silent member, then by the second, then sent to the owner member.
  std::unique_ptr<std::string> value = map().get(key);
  const std::string text = output.text();
  for (int m : silent) cluster().resumeMember(m);
  std::ostringstream refused;
  refused << "originally destined for " << addressOf(silent[1]) << " to server ["
          << addressOf(owner).getHost() << ":" << addressOf(owner).getPort() << "]";
  EXPECT_NE(std::string::npos, text.find(refused.str())) << text;
}

INSTANTIATE_TEST_SUITE_P(Shapes, InvocationRoutingTest, ::testing::ValuesIn(allShapes()), shapeName);

class InvocationPropertiesTest : public ClientClusterFixtureBase {};

TEST_F(InvocationPropertiesTest, OutOfRangeTimesAndCountsAreClampedWithAWarning) {
  startCluster(1);
  ClientTimings timings;
  timings.heartbeatTimeout = "2147483647";
  timings.retryCount = "2147483647";
  timings.retryWaitTime = "2147483647";
  makeConfig(true, timings);
  std::vector<std::string> lines;
  {
    korvane::testing::StdoutCapture capture;
    startClient();
    lines = capture.lines();
  }
  spi::InvocationService& invocations = context().getInvocationService();
  // A wait slice of at most a day, a resend loop that ends, and a retry wait that never stalls the
  // executor's later work for long.
  EXPECT_EQ(86400, invocations.getHeartbeatTimeout());
  EXPECT_EQ(100, invocations.getRetryCount());
  EXPECT_EQ(60, invocations.getRetryWaitTime());
  for (const char* name : {"korvane_client_heartbeat_timeout", "korvane_client_request_retry_count",
                           "korvane_client_request_retry_wait_time"}) {
    bool warned = false;
    for (const std::string& line : lines) {
      warned =
          warned || (line.find(" WARNING: ") != std::string::npos && line.find(name) != std::string::npos);
    }
    EXPECT_TRUE(warned) << name;
  }
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
