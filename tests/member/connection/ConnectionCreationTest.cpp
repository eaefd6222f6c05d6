// Making new connections while another attempt is in progress: an attempt that hangs in its handshake holds
// up no other member's connection; callers for one member share its attempt and its outcome; an attempt
// that outlives the shut-down files nothing; and callers racing for the same and different members.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/server/Lockstep.h"
#include "member/server/MemberConnection.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"

namespace korvane {
namespace client {
namespace connection {

// The narrow door to the connection manager's attempts in progress.
class ConnectionManagerTestPeer {
 public:
  static size_t attemptsInProgress(ConnectionManager& manager) { return manager.attemptsInProgress(); }
  // Callers waiting for the attempt in progress to `address`, besides the one making it.
  static int joinedCallers(ConnectionManager& manager, const Address& address) {
    return manager.joinedCallers(address);
  }
};

}  // namespace connection

namespace test {
namespace {

typedef boost::shared_ptr<connection::Connection> ConnectionPtr;
using connection::ConnectionManagerTestPeer;

// A member of a cluster of its own, which the client knows nothing of: only a test's own calls dial it, so
// every authentication it sees comes from them.
class StrayMember {
 public:
  explicit StrayMember(const testmember::ClusterOptions& options) : cluster_(options) { cluster_.start(); }
  ~StrayMember() { cluster_.shutdown(); }
  StrayMember(const StrayMember&) = delete;
  StrayMember& operator=(const StrayMember&) = delete;

  testmember::TestCluster& cluster() { return cluster_; }
  Address address() { return memberAddress(cluster_, 0); }
  // Authentication requests received so far.
  std::vector<testmember::JournalEntry> authentications() {
    return cluster_.journal().ofType(kAuthenticationType);
  }

 private:
  testmember::TestCluster cluster_;
};

// What one caller of getOrConnectResolved ended with.
struct Outcome {
  ConnectionPtr connection;
  bool failed = false;
  bool notActive = false;
  std::string source;
  std::string message;
};

Outcome connectCatching(connection::ConnectionManager& manager, const Address& address) {
  Outcome outcome;
  try {
    outcome.connection = manager.getOrConnectResolved(address);
  } catch (exception::KorvaneInstanceNotActiveException& e) {
    outcome.failed = true;
    outcome.notActive = true;
    outcome.source = e.getSource();
    outcome.message = e.getMessage();
  } catch (exception::IException& e) {
    outcome.failed = true;
    outcome.source = e.getSource();
    outcome.message = e.getMessage();
  }
  return outcome;
}

class ConnectionCreationTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override { startCluster(1); }

  // A handshake the member holds ends only when the test answers it: the time-out is far beyond the hang
  // guard, so that no attempt ends by itself while a test looks at it.
  void startHoldingClient() {
    ClientTimings timings;
    timings.connectionTimeoutMillis = 120000;
    makeConfig(true, timings);
    startClient(true);
  }

  connection::ConnectionManager& manager() { return context().getConnectionManager(); }

  std::unique_ptr<StrayMember> strayMember() {
    return std::unique_ptr<StrayMember>(new StrayMember(cluster().options()));
  }

  // The outcome of every call. A call still running after the hang guard fails the test, and the member is
  // shut down, which ends every handshake it holds.
  static std::vector<Outcome> collect(std::vector<std::future<Outcome> >& calls, StrayMember& member) {
    std::vector<Outcome> results;
    for (std::future<Outcome>& call : calls) {
      if (call.wait_for(kWaitLimit) != std::future_status::ready) {
        ADD_FAILURE() << "a caller still waits for a connection";
        member.cluster().shutdown();
      }
      results.push_back(call.get());
    }
    return results;
  }

  // Starts `callers` callers of getOrConnectResolved for the member, whose handshakes it holds, and waits
  // until one attempt's handshake is held and the other callers joined that attempt; false when the hang
  // guard passed first.
  bool startCallersOnOneHeldAttempt(StrayMember& member, int callers,
                                    std::vector<std::future<Outcome> >* calls) {
    member.cluster().lockstep().capture(kAuthenticationType);
    const Address address = member.address();
    for (int i = 0; i < callers; ++i) {
      calls->push_back(
          std::async(std::launch::async, [this, address] { return connectCatching(manager(), address); }));
    }
    return member.cluster().lockstep().waitHeld(1, kWaitLimit) && eventually([&] {
             return ConnectionManagerTestPeer::joinedCallers(manager(), address) == callers - 1;
           });
  }
};

TEST_F(ConnectionCreationTest, HealthyMemberConnectsWhileAnotherMembersHandshakeHangs) {
  startHoldingClient();
  std::future<Outcome> stalledCall;
  std::future<Outcome> healthyCall;
  std::atomic<bool> stalledEnded(false);
  // Declared after the calls: on any early return the members go first, which ends every held handshake.
  std::unique_ptr<StrayMember> stalled = strayMember();
  std::unique_ptr<StrayMember> healthy = strayMember();
  stalled->cluster().lockstep().capture(kAuthenticationType);
  const Address stalledAddress = stalled->address();
  const Address healthyAddress = healthy->address();
  stalledCall = std::async(std::launch::async, [this, stalledAddress, &stalledEnded] {
    Outcome outcome = connectCatching(manager(), stalledAddress);
    stalledEnded = true;
    return outcome;
  });
  ASSERT_TRUE(stalled->cluster().lockstep().waitHeld(1, kWaitLimit));

  healthyCall = std::async(std::launch::async,
                           [this, healthyAddress] { return connectCatching(manager(), healthyAddress); });
  const bool healthyDone = healthyCall.wait_for(kWaitLimit) == std::future_status::ready;
  EXPECT_TRUE(healthyDone) << "the healthy member's connection waited for the held handshake";
  EXPECT_FALSE(stalledEnded) << "the held handshake ended before it was answered";

  std::shared_ptr<testmember::RequestContext> held =
      stalled->cluster().lockstep().expect(kAuthenticationType, kWaitLimit);
  ASSERT_TRUE(held != nullptr);
  held->replyError(3, "refused by the test");
  const Outcome stalledOutcome = stalledCall.get();
  const Outcome healthyOutcome = healthyCall.get();
  EXPECT_TRUE(stalledOutcome.failed);
  EXPECT_EQ("ConnectionManager::authenticate", stalledOutcome.source);
  ASSERT_FALSE(healthyOutcome.failed) << healthyOutcome.message;
  EXPECT_EQ(healthyOutcome.connection, manager().getConnectionIfAvailable(healthyAddress));
  EXPECT_TRUE(pingOn(context(), healthyOutcome.connection) != nullptr);
  EXPECT_FALSE(manager().getConnectionIfAvailable(stalledAddress));
  EXPECT_EQ(0u, ConnectionManagerTestPeer::attemptsInProgress(manager()));
}

// How the member ends the one held handshake, and what every caller must then have.
struct HeldOutcome {
  const char* name;
  void (*answer)(testmember::RequestContext&);
  bool connects;
  const char* source;
  const char* message;
};

TEST_F(ConnectionCreationTest, CallersForOneMemberShareItsAttemptAndItsOutcome) {
  const HeldOutcome outcomes[] = {
      {"error reply", [](testmember::RequestContext& ctx) { ctx.replyError(3, "refused by the test"); },
       false, "ConnectionManager::authenticate", "Authentication error message from server ! "},
      {"connection closed", [](testmember::RequestContext& ctx) { ctx.connection().close(); }, false,
       "Socket::receive", "Connection closed by remote"},
      {"success", [](testmember::RequestContext& ctx) { ctx.replyDefault(); }, true, nullptr, nullptr},
  };
  const int kCallers = 5;
  startHoldingClient();
  for (const HeldOutcome& expected : outcomes) {
    SCOPED_TRACE(expected.name);
    std::vector<std::future<Outcome> > calls;
    std::unique_ptr<StrayMember> member = strayMember();
    const Address address = member->address();
    ASSERT_TRUE(startCallersOnOneHeldAttempt(*member, kCallers, &calls));
    std::shared_ptr<testmember::RequestContext> held =
        member->cluster().lockstep().expect(kAuthenticationType, kWaitLimit);
    ASSERT_TRUE(held != nullptr);
    expected.answer(*held);

    const std::vector<Outcome> results = collect(calls, *member);
    // One connection was dialled and one handshake made, whatever the callers.
    EXPECT_EQ(1u, member->authentications().size());
    EXPECT_EQ(0u, member->cluster().lockstep().held());
    EXPECT_EQ(0u, ConnectionManagerTestPeer::attemptsInProgress(manager()));
    const ConnectionPtr filed = manager().getConnectionIfAvailable(address);
    EXPECT_EQ(expected.connects, filed != nullptr);
    for (const Outcome& result : results) {
      if (expected.connects) {
        EXPECT_FALSE(result.failed) << result.message;
        EXPECT_EQ(filed, result.connection);
      } else {
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(expected.source, result.source);
        EXPECT_EQ(0u, result.message.find(expected.message)) << result.message;
      }
    }
    if (filed) {
      EXPECT_TRUE(pingOn(context(), filed) != nullptr);
      filed->close();
    }
  }
}

TEST_F(ConnectionCreationTest, AttemptThatOutlivesTheShutdownFilesNothing) {
  const int kCallers = 3;
  startHoldingClient();
  std::vector<std::future<Outcome> > calls;
  std::unique_ptr<StrayMember> member = strayMember();
  const Address address = member->address();
  ASSERT_TRUE(startCallersOnOneHeldAttempt(*member, kCallers, &calls));
  client().shutdown();
  // The handshake succeeds after the shut-down.
  std::shared_ptr<testmember::RequestContext> held =
      member->cluster().lockstep().expect(kAuthenticationType, kWaitLimit);
  ASSERT_TRUE(held != nullptr);
  held->replyDefault();
  for (const Outcome& result : collect(calls, *member)) {
    EXPECT_TRUE(result.notActive) << result.source << " " << result.message;
    EXPECT_FALSE(result.connection);
  }
  EXPECT_TRUE(manager().getConnections().empty());
  EXPECT_EQ(0u, ConnectionManagerTestPeer::attemptsInProgress(manager()));
  EXPECT_TRUE(connectCatching(manager(), address).notActive);
  EXPECT_EQ(1u, member->authentications().size());
  // The member sees the client let the connection go.
  EXPECT_TRUE(eventually([&] { return member->cluster().connections().empty(); }));
}

// Callers start together, for the same and for different members, while each member's handshakes succeed,
// all fail, or fail only the first time. Each caller must end with the one connection filed for its member
// or with the failure of an attempt that member saw; every refused attempt reaches some caller; no attempt
// is left in progress and no connection is filed for a member that refused every handshake.
TEST_F(ConnectionCreationTest, RacingCallersForSameAndDifferentMembers) {
  enum Mode { kAccept, kRefuseAll, kRefuseFirst };
  const int kMembers = 3;
  const int kCallers = 8;
  const int kRounds = 60;
  startClient(true);
  std::vector<std::unique_ptr<StrayMember> > members;
  std::vector<Address> addresses;
  // Per member: the handshakes still to refuse in this round (-1: all).
  std::vector<std::unique_ptr<std::atomic<int> > > refusals;
  for (int m = 0; m < kMembers; ++m) {
    members.push_back(strayMember());
    addresses.push_back(members.back()->address());
    refusals.emplace_back(new std::atomic<int>(0));
    std::atomic<int>* left = refusals.back().get();
    members.back()->cluster().script().onRequest(
        kAuthenticationType, [left](testmember::RequestContext& ctx) {
          int n = left->load();
          while (n != 0 && !left->compare_exchange_weak(n, n < 0 ? n : n - 1)) {
          }
          if (n == 0) {
            ctx.replyDefault();
            return;
          }
          ctx.replyError(3, "attempt-" + std::to_string(ctx.connectionId()) + "-refused");
        });
  }

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Mode> modes;
    std::vector<size_t> authsBefore;
    for (int m = 0; m < kMembers; ++m) {
      modes.push_back(static_cast<Mode>((round + m) % 3));
      refusals[static_cast<size_t>(m)]->store(modes.back() == kAccept      ? 0
                                              : modes.back() == kRefuseAll ? -1
                                                                           : 1);
      authsBefore.push_back(members[static_cast<size_t>(m)]->authentications().size());
    }
    std::vector<int> targets;
    for (int c = 0; c < kCallers; ++c) {
      // Every member gets callers, in another arrangement every round.
      targets.push_back(c < kMembers ? c : (c * 7 + round) % kMembers);
    }
    std::vector<Outcome> outcomes(kCallers);
    {
      std::mutex gateMutex;
      std::condition_variable gate;
      bool open = false;
      std::vector<std::thread> callers;
      for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
          {
            std::unique_lock<std::mutex> lock(gateMutex);
            gate.wait(lock, [&] { return open; });
          }
          outcomes[static_cast<size_t>(c)] =
              connectCatching(manager(), addresses[static_cast<size_t>(targets[static_cast<size_t>(c)])]);
        });
      }
      {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
      }
      gate.notify_all();
      for (std::thread& caller : callers) caller.join();
    }
    ASSERT_EQ(0u, ConnectionManagerTestPeer::attemptsInProgress(manager()));

    for (int m = 0; m < kMembers; ++m) {
      SCOPED_TRACE("member " + std::to_string(m));
      const size_t mi = static_cast<size_t>(m);
      const std::vector<testmember::JournalEntry> all = members[mi]->authentications();
      const std::vector<testmember::JournalEntry> auths(
          all.begin() + static_cast<std::ptrdiff_t>(authsBefore[mi]), all.end());
      const ConnectionPtr filed = manager().getConnectionIfAvailable(addresses[mi]);
      std::set<int> refusedSeen;
      size_t connected = 0;
      for (int c = 0; c < kCallers; ++c) {
        if (targets[static_cast<size_t>(c)] != m) continue;
        const Outcome& outcome = outcomes[static_cast<size_t>(c)];
        if (!outcome.failed) {
          ++connected;
          EXPECT_TRUE(outcome.connection && outcome.connection == filed);
          continue;
        }
        const size_t at = outcome.message.find("attempt-");
        ASSERT_NE(std::string::npos, at) << outcome.source << " " << outcome.message;
        refusedSeen.insert(std::stoi(outcome.message.substr(at + 8)));
      }
      // Every attempt made is one handshake on the member: the refused ones are exactly those some caller
      // reports, and at most one more succeeded, whose connection is the one filed.
      std::set<int> attempted;
      for (const testmember::JournalEntry& e : auths) attempted.insert(e.connectionId);
      EXPECT_EQ(auths.size(), attempted.size());
      EXPECT_EQ(auths.size(), refusedSeen.size() + (filed ? 1 : 0));
      for (int id : refusedSeen) EXPECT_EQ(1u, attempted.count(id)) << id;
      if (modes[mi] != kRefuseFirst) {
        EXPECT_EQ(modes[mi] == kAccept, filed != nullptr);
      }
      if (modes[mi] == kAccept) {
        EXPECT_TRUE(refusedSeen.empty());
        EXPECT_EQ(1u, auths.size());
      }
      if (filed) {
        EXPECT_TRUE(filed->live);
        EXPECT_EQ(filed, manager().getConnectionIfAvailable(filed->getSocket().getSocketId()));
        EXPECT_GT(connected, 0u);
        filed->close();
      }
    }
  }
  EXPECT_EQ(0u, ConnectionManagerTestPeer::attemptsInProgress(manager()));
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
