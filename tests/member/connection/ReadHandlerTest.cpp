// Malformed replies from the test member on an ordinary connection: frames that cannot be cut close the
// connection without harm to the client; bad payloads fail only their own call; stray and repeated
// fragments are dropped or replaced while the reply still arrives; fragments past the builder's caps close
// the connection.
#include "korvane/client/connection/ReadHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/client/protocol/codec/ClientGetDistributedObjectsCodec.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/server/FaultRule.h"
#include "member/server/Malformed.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using testmember::Malformed;

constexpr uint16_t kGetDistributedObjectsType = 0x000C;

enum class Outcome {
  kClosesTheConnection,  // the stream cannot be cut into frames
  kDecodeFails,          // the frame is whole, its payload is refused by the decoder
  kReplyDropped,         // the reply never reaches the call
  kReplyArrives,         // the stray part is dropped or replaced, the reply comes through
};

struct MalformedCase {
  const char* name;
  Malformed kind;
  uint16_t requestType;
  Outcome outcome;
};

const MalformedCase kCases[] = {
    {"length below header", Malformed::kLengthBelowHeader, kPingType, Outcome::kClosesTheConnection},
    {"negative length", Malformed::kNegativeLength, kPingType, Outcome::kClosesTheConnection},
    {"count past the end", Malformed::kCountPastEnd, kGetDistributedObjectsType, Outcome::kDecodeFails},
    {"negative count", Malformed::kNegativeCount, kGetDistributedObjectsType, Outcome::kDecodeFails},
    {"truncated payload", Malformed::kTruncatedPayload, kGetDistributedObjectsType, Outcome::kDecodeFails},
    {"unknown correlation id", Malformed::kUnknownCorrelationId, kPingType, Outcome::kReplyDropped},
    {"lone last fragment", Malformed::kLastFragmentUnknownId, kPingType, Outcome::kReplyArrives},
    {"repeated first fragment", Malformed::kRepeatedFirstFragment, kGetDistributedObjectsType,
     Outcome::kReplyArrives},
};

class ReadHandlerTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override { startCluster(1); }

  // The member-side id of the client's one ordinary connection to member 0, once a closed one is gone.
  int memberSideId() {
    int found = -1;
    eventually([&] {
      int count = 0;
      for (const testmember::ConnectionInfo& c : cluster().connections()) {
        if (c.member == 0 && c.authenticated && !c.ownerConnection) {
          ++count;
          found = c.id;
        }
      }
      return count == 1;
    });
    return found;
  }

  std::unique_ptr<protocol::ClientMessage> call(uint16_t type,
                                                const boost::shared_ptr<connection::Connection>& connection,
                                                long seconds) {
    std::unique_ptr<protocol::ClientMessage> request =
        type == kPingType ? protocol::codec::ClientPingCodec::RequestParameters::encode()
                          : protocol::codec::ClientGetDistributedObjectsCodec::RequestParameters::encode();
    return context().getInvocationService().invokeOnConnection(std::move(request), connection).get(seconds);
  }
};

TEST_F(ReadHandlerTest, MalformedRepliesNeverHarmTheClient) {
  startClient(true);
  connection::ConnectionManager& manager = context().getConnectionManager();
  const Address address = memberAddress(cluster(), 0);
  for (const MalformedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<connection::Connection> connection = manager.getOrConnect(address);
    const int id = memberSideId();
    ASSERT_GE(id, 0);
    cluster().faults().add(
        testmember::FaultRule::onType(c.requestType).onConnection(id).malformedReply(c.kind));
    std::string log;
    {
      LogCapture capture(util::WARNING);
      switch (c.outcome) {
        case Outcome::kClosesTheConnection:
          // The call ends one way or the other (resent on a new connection, or failed): it never hangs.
          try {
            call(c.requestType, connection, 10);
          } catch (exception::IException&) {
          }
          EXPECT_TRUE(eventually([&] { return !connection->live; }));
          break;
        case Outcome::kDecodeFails: {
          std::unique_ptr<protocol::ClientMessage> reply = call(c.requestType, connection, 10);
          ASSERT_TRUE(reply);
          EXPECT_THROW(protocol::codec::ClientGetDistributedObjectsCodec::ResponseParameters::decode(*reply),
                       exception::IException);
          break;
        }
        case Outcome::kReplyDropped:
          EXPECT_THROW(call(c.requestType, connection, 2), exception::TimeoutException);
          break;
        case Outcome::kReplyArrives:
          EXPECT_TRUE(call(c.requestType, connection, 10) != nullptr);
          break;
      }
      log = capture.text();
    }
    cluster().faults().clear();
    if (c.outcome == Outcome::kClosesTheConnection) {
      EXPECT_NE(std::string::npos, log.find("[IOHandler::handleSocketException] Closing socket to endpoint"));
    } else {
      EXPECT_TRUE(connection->live);
    }
    // Whatever happened, the client goes on: a connection to the member answers.
    EXPECT_TRUE(call(kPingType, manager.getOrConnect(address), 10) != nullptr);
  }
}

// Bytes a member writes in place of a reply, past one of the builder's fragment caps.
struct FragmentFlood {
  const char* name;
  std::function<testmember::Bytes(const testmember::Frame& reply)> bytes;
};

testmember::Bytes join(testmember::Bytes a, const testmember::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const int64_t kForeignIds = int64_t{1} << 40;

const FragmentFlood kFloods[] = {
    {"first fragments of more messages than the cap, then the reply",
     [](const testmember::Frame& reply) {
       const int count = static_cast<int>(protocol::ClientMessageBuilder::kMaxPartialMessages) + 1;
       return join(testmember::firstFragments(count, kForeignIds, 8), reply.toBytes());
     }},
    {"a message whose next fragment would grow it past the largest frame",
     [](const testmember::Frame& reply) {
       testmember::Frame first = reply;
       first.flags = testmember::kFlagBegin;
       first.payload.resize(8);
       return join(first.toBytes(), testmember::headerBytes(protocol::ClientMessageBuilder::MAX_FRAME_LENGTH,
                                                            0x00, reply.type, reply.correlationId));
     }},
    {"a first fragment that takes the partial messages past their byte cap",
     [](const testmember::Frame& reply) {
       return join(testmember::firstFragments(1, kForeignIds, 8),
                   testmember::headerBytes(protocol::ClientMessageBuilder::MAX_FRAME_LENGTH,
                                           testmember::kFlagBegin, reply.type, reply.correlationId));
     }},
};

TEST_F(ReadHandlerTest, FragmentsPastTheCapsCloseTheConnection) {
  startClient(true);
  connection::ConnectionManager& manager = context().getConnectionManager();
  const Address address = memberAddress(cluster(), 0);
  for (const FragmentFlood& flood : kFloods) {
    SCOPED_TRACE(flood.name);
    boost::shared_ptr<connection::Connection> connection = manager.getOrConnect(address);
    const int id = memberSideId();
    ASSERT_GE(id, 0);
    const int rule = cluster().faults().add(
        testmember::FaultRule::onType(kPingType).onConnection(id).replaceReply(flood.bytes));
    std::string log;
    {
      LogCapture capture(util::WARNING);
      // The ping is resent on a new connection or fails; either way it ends.
      try {
        call(kPingType, connection, 10);
      } catch (exception::IException&) {
      }
      EXPECT_TRUE(eventually([&] { return !connection->live; }));
      log = capture.text();
    }
    EXPECT_EQ(1, cluster().faults().applied(rule));
    cluster().faults().remove(rule);
    EXPECT_NE(std::string::npos, log.find("[IOHandler::handleSocketException] Closing socket to endpoint"));
    EXPECT_TRUE(call(kPingType, manager.getOrConnect(address), 10) != nullptr);
  }
}

// Connections to several members: the partial messages of them all share one byte cap, so that members
// cannot make the client hold more by being more.
class PartialMessageBytesTest : public ClientClusterFixtureBase {
 protected:
  static constexpr int kMembers = 3;
  // Two such first fragments fit under the cap, three do not.
  static constexpr int32_t kAnnounced =
      static_cast<int32_t>(protocol::ClientMessageBuilder::kMaxPartialBytes / 5 * 2);

  void SetUp() override { startCluster(kMembers); }

  // The member-side id of the client's live ordinary connection to `member`, -1 when there is none.
  int memberSideId(int member) {
    for (const testmember::ConnectionInfo& c : cluster().connections()) {
      if (c.member == member && c.authenticated && !c.ownerConnection) {
        return c.id;
      }
    }
    return -1;
  }

  bool pings(const boost::shared_ptr<connection::Connection>& connection) {
    return context()
               .getInvocationService()
               .invokeOnConnection(protocol::codec::ClientPingCodec::RequestParameters::encode(), connection)
               .get(10) != nullptr;
  }
};

TEST_F(PartialMessageBytesTest, TheByteCapHoldsForTheConnectionsToAllMembersTogether) {
  // The frames stay unfinished: a heartbeat time-out longer than the test keeps them open.
  ClientTimings timings;
  timings.heartbeatTimeout = "600";
  makeConfig(true, timings);
  startClient(true);
  connection::ConnectionManager& manager = context().getConnectionManager();
  const protocol::PartialMessageBudget& budget = *manager.getPartialMessageBudget();
  std::vector<boost::shared_ptr<connection::Connection> > connections;
  for (int m = 0; m < kMembers; ++m) {
    connections.push_back(manager.getOrConnect(memberAddress(cluster(), m)));
    ASSERT_TRUE(pings(connections.back()));
  }
  // A never-finished first fragment from member 0 that arrived whole, then on every connection the header
  // of one that is still arriving: the third header would take the client past the cap.
  const testmember::Bytes whole = testmember::firstFragments(1, int64_t{1} << 41, 1 << 20);
  const auto announce = [&](int member) {
    int id = -1;
    EXPECT_TRUE(eventually([&] { return (id = memberSideId(member)) >= 0; }));
    testmember::Bytes bytes = member == 0 ? whole : testmember::Bytes();
    const testmember::Bytes header =
        testmember::headerBytes(kAnnounced, testmember::kFlagBegin, 104, (int64_t{1} << 40) + member);
    bytes.insert(bytes.end(), header.begin(), header.end());
    return cluster().sendBytesToConnection(id, bytes);
  };
  ASSERT_TRUE(announce(0));
  const int64_t heldByFirst = static_cast<int64_t>(whole.size()) + kAnnounced;
  ASSERT_TRUE(eventually([&] { return budget.held() == heldByFirst; })) << budget.held();
  ASSERT_TRUE(announce(1));
  ASSERT_TRUE(eventually([&] { return budget.held() == heldByFirst + kAnnounced; })) << budget.held();
  std::string log;
  {
    LogCapture capture(util::WARNING);
    ASSERT_TRUE(announce(2));
    EXPECT_TRUE(eventually([&] { return !connections[2]->live; }));
    log = capture.text();
  }
  EXPECT_NE(std::string::npos, log.find("Messages in fragments would hold")) << log;
  EXPECT_TRUE(connections[0]->live);
  EXPECT_TRUE(connections[1]->live);
  EXPECT_EQ(heldByFirst + kAnnounced, budget.held());

  // A connection that goes gives its bytes back, and the room is there for another member again.
  connections[0]->close();
  EXPECT_EQ(kAnnounced, budget.held());
  connections[2] = manager.getOrConnect(memberAddress(cluster(), 2));
  ASSERT_TRUE(pings(connections[2]));
  ASSERT_TRUE(announce(2));
  EXPECT_TRUE(eventually([&] { return budget.held() == 2 * int64_t{kAnnounced}; })) << budget.held();
  EXPECT_TRUE(connections[2]->live);
  connections[1]->close();
  connections[2]->close();
  EXPECT_EQ(0, budget.held());
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
