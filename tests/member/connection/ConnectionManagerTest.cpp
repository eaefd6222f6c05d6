// New connections against the test member: the handshake's outcomes, the identity sent after the owner
// authentication, reported-address aliases, the allow-list, and the password kept out of every log line.
#include "korvane/client/connection/ConnectionManager.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/FaultRule.h"
#include "member/server/Script.h"
#include "member/wire/PayloadWriter.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// SetUp makes this the group password, and the handshake test searches the captured log and the
// exception texts for it, so it has to be a string that no ordinary message would contain.
const char* const kPassword = "conn-pw-41c9-never-logged";

class ConnectionManagerTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override {
    testmember::ClusterOptions options = testmember::ClusterOptions::defaults();
    // The password has to be in the options before startCluster receives them.
    options.groupPassword = kPassword;
    startCluster(1, options);
  }

  connection::ConnectionManager& manager() { return context().getConnectionManager(); }
};

// One way a handshake can fail, scripted on the member, and what the client must raise for it.
struct HandshakeFailure {
  // Shown through SCOPED_TRACE, so a failed check names the row it belongs to.
  const char* name;
  // Takes the cluster as an argument because the table is built without one; the loop calls this
  // just before dialling.
  std::function<void(testmember::TestCluster&)> script;
  std::function<bool(const exception::IException&)> isExpectedClass;
  // Null when the row makes no claim about the exception's source.
  const char* source;
  // Compared as a prefix of the exception's message, so text after it may vary; null skips the
  // check.
  const char* message;
};

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing. Classes derived
// from E match as well.
template <typename E>
bool isA(const exception::IException& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

// Compares the exact dynamic type. isA<exception::IException> would accept the derived exceptions
// too and so could not tell a plain error from an authentication failure.
bool isPlainIException(const exception::IException& e) { return typeid(e) == typeid(exception::IException); }

std::vector<HandshakeFailure> handshakeFailures() {
  using testmember::FaultRule;
  using testmember::TestCluster;
  return {
      {"status 1", [](TestCluster& c) { c.script().setAuthStatus(1, 1); },
       isA<exception::AuthenticationException>, "ConnectionManager::authenticate", "Invalid credentials!"},
      {"status 2", [](TestCluster& c) { c.script().setAuthStatus(2, 1); },
       isA<exception::AuthenticationException>, "ConnectionManager::authenticate",
       "Serialization version does not match the server side. client serailization version:1"},
      {"status 200", [](TestCluster& c) { c.script().setAuthStatus(200, 1); },
       isA<exception::AuthenticationException>, "ConnectionManager::authenticate",
       "Authentication status code not supported. status:200"},
      {"error reply",
       [](TestCluster& c) {
         c.faults().add(FaultRule::onType(kAuthenticationType).errorReply(3, "refused"));
       },
       isPlainIException, "ConnectionManager::authenticate", "Authentication error message from server ! "},
      {"reply of the wrong type",
       [](TestCluster& c) {
         // The reply carries a string where the client expects an authentication result. With
         // source and message null, only the exception's class is checked for this row.
         c.script().onRequest(kAuthenticationType, [](testmember::RequestContext& ctx) {
           testmember::PayloadWriter payload;
           testmember::write(payload, std::string("not an authentication reply"));
           ctx.replyPayload(104, payload.take());
         });
       },
       isA<exception::UnexpectedMessageTypeException>, nullptr, nullptr},
      {"connection closed",
       [](TestCluster& c) { c.faults().add(FaultRule::onType(kAuthenticationType).closeBeforeReply()); },
       isA<exception::IOException>, "Socket::receive", "Connection closed by remote"},
      {"no reply", [](TestCluster& c) { c.faults().add(FaultRule::onType(kAuthenticationType).noReply()); },
       isA<exception::IOException>, "Connection::readBlocking", nullptr},
      {"success without address", [](TestCluster& c) { c.script().setAuthAddressOmitted(true); },
       isA<exception::AuthenticationException>, "ConnectionManager::authenticate", nullptr},
  };
}

TEST_F(ConnectionManagerTest, FailedHandshakesRaiseTheirErrorAndLeaveNothingBehind) {
  startClient(true);
  const Address address = memberAddress(cluster(), 0);
  // Taken before the first connectTo, so the comparison at the end also shows that a successful
  // connectTo files nothing by itself.
  const size_t filed = manager().getConnections().size();
  int firstId = -1;
  std::string log;
  std::vector<std::string> texts;
  {
    // Everything at FINEST: a successful handshake, then every failure.
    LogCapture capture;
    // The id of the last success before the failures, from which the id expected after them is
    // derived.
    firstId = manager().connectTo(address, false)->getConnectionId();
    for (const HandshakeFailure& failure : handshakeFailures()) {
      SCOPED_TRACE(failure.name);
      failure.script(cluster());
      try {
        // connectTo is called directly because getOrConnect could hand back a connection already
        // filed, and then no handshake would run.
        manager().connectTo(address, false);
        // A non-fatal failure, so the loop still reaches the clean-up below and goes on to the
        // next row.
        ADD_FAILURE() << "the handshake succeeded";
      } catch (exception::IException& e) {
        texts.push_back(e.what());
        EXPECT_TRUE(failure.isExpectedClass(e)) << e.what();
        if (failure.source != nullptr) {
          EXPECT_EQ(failure.source, e.getSource());
        }
        if (failure.message != nullptr) {
          // A find result of 0 means the message starts with the expected text; a match further in
          // would not pass.
          EXPECT_EQ(0u, e.getMessage().find(failure.message)) << e.getMessage();
        }
      }
      // Both the script and the fault rules are reset, as rows use one or the other. Without this
      // a leftover setting could decide the next row's handshake or the final successful one.
      cluster().script().clear();
      cluster().faults().clear();
    }
    // Reading the text ends the capture, so it comes after the last failure and before the checks
    // below print anything.
    log = capture.text();
  }
  // Nothing was filed, and the failures did not use up connection ids.
  EXPECT_EQ(filed, manager().getConnections().size());
  // If the first handshake got id 7, the eight failures must leave 8 for this one.
  EXPECT_EQ(firstId + 1, manager().connectTo(address, false)->getConnectionId());
  // Shows that the capture really held handshake output; without it the password check below would
  // also pass on an empty log.
  EXPECT_NE(std::string::npos, log.find("Connected and authenticated by"));
  EXPECT_EQ(std::string::npos, log.find(kPassword));
  for (const std::string& text : texts) {
    EXPECT_EQ(std::string::npos, text.find(kPassword)) << text;
  }
}

TEST_F(ConnectionManagerTest, LaterAuthenticationsSendTheOwnerIdentity) {
  startClient(true);
  manager().connectTo(memberAddress(cluster(), 0), false);
  const std::vector<testmember::AuthRecord> records = cluster().authentications();
  // Fatal, because front() needs a record and the loop needs at least one later authentication to
  // check.
  ASSERT_GE(records.size(), 2u);
  const testmember::AuthRecord& owner = records.front();
  EXPECT_TRUE(owner.ownerConnection);
  // The first authentication has no identity to send yet: the member assigns the uuid in its
  // answer, and the later records must repeat it.
  EXPECT_FALSE(owner.sentUuid.has_value());
  EXPECT_FALSE(owner.sentOwnerUuid.has_value());
  EXPECT_EQ("CPP", owner.clientType);
  EXPECT_EQ(cluster().options().groupName, owner.username);
  // Starts after the owner's record and covers connections the client opened by itself as well as
  // the one requested above.
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_FALSE(records[i].ownerConnection);
    EXPECT_EQ(owner.assignedUuid, records[i].sentUuid.value_or(""));
    // The second identity sent is the uuid of the member holding the owner connection, not the
    // uuid of the client.
    EXPECT_EQ(cluster().uuid(owner.member), records[i].sentOwnerUuid.value_or(""));
  }
}

TEST_F(ConnectionManagerTest, ConcurrentRequestsForOneMemberShareOneNewConnection) {
  startClient(true);
  const Address address = memberAddress(cluster(), 0);
  // Whatever the client made at start-up goes, so that both threads find the member unconnected.
  boost::shared_ptr<connection::Connection> existing = manager().getConnectionIfAvailable(address);
  if (existing) {
    existing->close();
  }
  boost::shared_ptr<connection::Connection> first;
  boost::shared_ptr<connection::Connection> second;
  // The other thread writes first and this one writes second; first is read only after join(), so
  // the two threads never touch the same pointer at once.
  std::thread other([&] { first = manager().getOrConnectResolved(address); });
  second = manager().getOrConnectResolved(address);
  other.join();
  ASSERT_TRUE(first && second);
  // Which thread made the connection does not matter, only that both ended up with the same
  // object.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(first->live);
  EXPECT_TRUE(pingOn(context(), first) != nullptr);
}

TEST_F(ConnectionManagerTest, CallIdsAreUniqueAndAscendingAcrossThreads) {
  startClient(true);
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  // Sized before the threads start and not resized afterwards. Each thread appends to its own
  // inner vector, so the only thing they share is the id counter under test.
  std::vector<std::vector<int64_t> > taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([this, &taken, t] {
      for (int i = 0; i < kEach; ++i) taken[static_cast<size_t>(t)].push_back(manager().getNextCallId());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int64_t> all;
  for (const std::vector<int64_t>& ids : taken) {
    // is_sorted accepts equal neighbours, so repeated ids are left to the merged check below.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::sort(all.begin(), all.end());
  // After sorting the 20000 ids, a duplicate would sit next to its twin, whether one thread drew
  // both or two threads did.
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
  // The front is the smallest id after the sort, so this one check covers them all.
  EXPECT_GT(all.front(), 0);
}

TEST_F(ConnectionManagerTest, AddressOutsideTheAllowListIsRefusedBeforeConnecting) {
  ClientConfig& config = makeConfig(true);
  // The list holds just the member's own address, so the client can start while the other port
  // stays outside it.
  config.addAllowedAddress(memberAddress(cluster(), 0));
  startClient(true);
  const size_t authentications = cluster().authentications().size();
  // Same host, different port: 1 normally, or 2 if the member itself listens on 1, so the address
  // can never equal the allowed one.
  const Address other("127.0.0.1", memberAddress(cluster(), 0).getPort() == 1 ? 2 : 1);
  try {
    manager().getOrConnectResolved(other);
    ADD_FAILURE() << "connected to an address that is not allowed";
  } catch (exception::IOException& e) {
    // Failed handshakes raise IOException too, but from Socket::receive or
    // Connection::readBlocking; the source is what identifies the refusal.
    EXPECT_EQ("ConnectionManager::connectTo", e.getSource());
    EXPECT_NE(std::string::npos, e.getMessage().find("Address[127.0.0.1:"));
  }
  EXPECT_EQ(authentications, cluster().authentications().size());
}

TEST_F(ConnectionManagerTest, ClosedConnectionIsFiledOutAndReplacedOnDemand) {
  startClient(true);
  const Address address = memberAddress(cluster(), 0);
  boost::shared_ptr<connection::Connection> old = manager().getOrConnect(address);
  old->close();
  EXPECT_FALSE(old->live);
  // Compared with the old connection and not with null, since the client may already have made a
  // replacement.
  EXPECT_FALSE(manager().getConnectionIfAvailable(address) == old);
  boost::shared_ptr<connection::Connection> renewed = manager().getOrConnect(address);
  // old is still held here, so its memory cannot have been reused and differing pointers really
  // mean a new object.
  EXPECT_NE(old.get(), renewed.get());
  EXPECT_TRUE(renewed->live);
  // The replacement must be found by its socket id as well as by its address.
  EXPECT_EQ(renewed, manager().getConnectionIfAvailable(renewed->getSocket().getSocketId()));
  EXPECT_TRUE(pingOn(context(), renewed) != nullptr);
}

// Without smart routing a resend renews the owner member's request connection only when the call last went
// on that very connection: calls pending on a closed connection, sent again one after the other, must not
// close each other's new connection.
TEST_F(ConnectionManagerTest, ResendsAfterALostConnectionDoNotCloseEachOthersNewConnection) {
  startClient(false);
  TestMapProxy map("renewal", context());
  // Gives the key a value and uses the request connection once before any fault is set.
  map.put("k", "v");
  const uint16_t kMapGet = 0x0102;
  const int kPending = 3;
  // The rule covers as many gets as are sent below, so the three originals stay unanswered while
  // their resends get a reply.
  cluster().faults().add(testmember::FaultRule::onType(kMapGet).repeat(kPending).noReply());
  std::vector<connection::CallFuture> pending;
  for (int i = 0; i < kPending; ++i) {
    pending.push_back(
        context().getInvocationService().invokeOnPartitionOwner(map.getRequest("k"), map.partitionOf("k")));
  }
  // Closing sooner could catch a call that had not been sent yet; once three gets are in the
  // journal, all of them are waiting on the connection about to be lost.
  ASSERT_TRUE(cluster().journal().waitFor(
      [&](const testmember::JournalEntry& e) { return e.type == kMapGet; }, kPending + 0u, kWaitLimit));
  const size_t owners = ownerAuthentications(cluster()).size();
  for (const testmember::ConnectionInfo& c : cluster().connections()) {
    // Only the request connection is cut; the owner connection is left for the client to renew.
    if (c.authenticated && !c.ownerConnection) {
      cluster().closeConnection(c.id);
    }
  }
  // Each call is answered on the one connection made after the loss.
  for (connection::CallFuture& future : pending) {
    std::unique_ptr<protocol::ClientMessage> reply;
    EXPECT_NO_THROW(reply = future.get(20));
    EXPECT_TRUE(reply != nullptr);
  }
  // Renewing the request connection renews the owner connection with it, so one shared renewal
  // adds one owner authentication. Calls closing each other's new connection would add more.
  EXPECT_EQ(owners + 1, ownerAuthentications(cluster()).size());
}

// A member that reports its address as "localhost" while it is dialled as 127.0.0.1.
class ReportedAddressTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override {
    if (!localhostIsIpv4Loopback()) {
      // A skip in SetUp also keeps the test body from running, so no cluster is needed on this
      // path.
      GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 first here";
    }
    testmember::ClusterOptions options = testmember::ClusterOptions::defaults();
    options.host = "localhost";
    startCluster(1, options);
  }

  static bool localhostIsIpv4Loopback() {
    struct addrinfo hints;
    // getaddrinfo requires the hint fields that are not set here to be zero or null.
    std::memset(&hints, 0, sizeof(hints));
    // Both families are allowed so that a host listing IPv6 first is noticed; asking for IPv4
    // alone would hide that.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    if (::getaddrinfo("localhost", "80", &hints, &result) != 0) {
      return false;
    }
    // Read before the list is freed. Only the first result counts.
    const bool ipv4 = result->ai_family == AF_INET;
    ::freeaddrinfo(result);
    return ipv4;
  }
};

TEST_F(ReportedAddressTest, DialledAddressBecomesAnAliasOfTheReportedOne) {
  startClient(true);
  connection::ConnectionManager& manager = context().getConnectionManager();
  const Address reported("localhost", cluster().port(0));
  const Address dialled("127.0.0.1", cluster().port(0));
  // Filed under the reported name first, so that dialling the numeric address afterwards meets an
  // existing entry.
  boost::shared_ptr<connection::Connection> byReported = manager.getOrConnectResolved(reported);
  const size_t authentications = cluster().authentications().size();
  std::string log;
  boost::shared_ptr<connection::Connection> byDialled;
  {
    LogCapture capture(util::INFO);
    byDialled = manager.getOrConnectResolved(dialled);
    log = capture.text();
  }
  // The new connection to an address already filed is let go; the filed one serves both names.
  EXPECT_EQ(byReported.get(), byDialled.get());
  EXPECT_EQ(reported, byDialled->getRemoteEndpoint());
  EXPECT_NE(std::string::npos, log.find("reports its address as Address[localhost:"));
  // The alias is now known, so this lookup and the next find the filed connection without
  // dialling.
  EXPECT_EQ(byReported, manager.getOrConnectResolved(dialled));
  EXPECT_EQ(byReported, manager.getConnectionIfAvailable(dialled));
  // The one extra authentication is the first dial of the numeric address, which had to finish
  // before the member could report its name; a second would mean the alias was not used.
  EXPECT_EQ(authentications + 1, cluster().authentications().size());
  EXPECT_TRUE(pingOn(context(), byDialled) != nullptr);
}

// Descriptors above 1024 everywhere: connect, both selectors and the wake-up pairs wait with poll.
class ManyDescriptorsTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override {
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    if (limit.rlim_cur < kLimit) {
      // Raises the soft limit as far as the hard limit allows: with a hard limit of 4096 it
      // becomes 2048, with 1500 it stays at 1500 and the test is skipped below.
      limit.rlim_cur = limit.rlim_max < kLimit ? limit.rlim_max : kLimit;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < kLimit) {
      GTEST_SKIP() << "descriptor limit below " << kLimit;
    }
    // open returns the lowest free descriptor, so reaching 1100 means the lower ones are taken and
    // sockets opened later get higher numbers. This has to happen before the cluster and client
    // start.
    while (fillers_.empty() || fillers_.back() < 1100) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      fillers_.push_back(fd);
    }
    startCluster(3);
  }
  void TearDown() override {
    // Client and cluster go first, while the low descriptors are still occupied. After a skip the
    // list is empty and the loop does nothing.
    ClientClusterFixtureBase::TearDown();
    for (int fd : fillers_) {
      close(fd);
    }
  }

  // Leaves room above the 1100 filled descriptors for the sockets of three members and the client.
  static constexpr rlim_t kLimit = 2048;
  std::vector<int> fillers_;
};

TEST_F(ManyDescriptorsTest, ClientWorksWithDescriptorsAbove1024) {
  startClient(true);
  connection::ConnectionManager& manager = context().getConnectionManager();
  for (int member : cluster().listedMembers()) {
    boost::shared_ptr<connection::Connection> connection =
        manager.getOrConnect(memberAddress(cluster(), member));
    // Confirms the premise: with a lower descriptor the pings would prove nothing about the range
    // beyond 1024, the usual limit of select.
    EXPECT_GT(connection->getSocket().getSocketId(), 1024);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(pingOn(context(), connection) != nullptr);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
