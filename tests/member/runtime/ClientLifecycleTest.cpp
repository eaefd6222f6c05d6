// Start, failed start and shut-down of a client against the test member.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/InitialMembershipEvent.h"
#include "korvane/client/InitialMembershipListener.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/LifecycleService.h"
#include "korvane/client/spi/PartitionService.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "member/runtime/ThrowKinds.h"
#include "member/server/FaultRule.h"
#include "unit/spi/PartitionServiceTestPeer.h"
#include "unit/util/StdoutCapture.h"
#include "unit/util/ThreadTestPeer.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Takes clients through good starts, failed starts and shut-downs, and compares what listeners
// were told with what the cluster and the log show. Listeners go into the configuration before the
// client is built, because the constructor already fires events. Tests of good starts run on the
// four cluster shapes with a cluster from SetUp; tests of failed starts and of the cancelled
// refresh start their own cluster, since they need special timings or faults. Log checks capture
// standard output around the step in question.
typedef LifecycleEvent E;

// Counts members coming and going. The counters are atomic, so a test can read them whichever
// thread delivers the events.
class CountingMembershipListener : public MembershipListener {
 public:
  void memberAdded(const MembershipEvent&) override { ++added; }
  void memberRemoved(const MembershipEvent&) override { ++removed; }
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  std::atomic<int> added{0};
  std::atomic<int> removed{0};
};

// Records how often the initial member list arrived and how many members the last one held.
class CountingInitialListener : public InitialMembershipListener {
 public:
  void membersInitialized(const InitialMembershipEvent& event) override {
    ++initialized;
    initialMembers = static_cast<int>(event.getMembers().size());
  }
  void memberAdded(const MembershipEvent&) override {}
  void memberRemoved(const MembershipEvent&) override {}
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  std::atomic<int> initialized{0};
  std::atomic<int> initialMembers{0};
};

// Counts every call, then throws what `raise` throws.
class FailingListeners : public LifecycleListener,
                         public MembershipListener,
                         public InitialMembershipListener {
 public:
  explicit FailingListeners(std::function<void()> raise) : raise_(std::move(raise)) {}
  void lifecycleStateChanged(const LifecycleEvent&) override {
    // Counted before the throw, so that a failing call is still seen. The same holds for the other
    // callbacks.
    ++lifecycleCalls;
    raise_();
  }
  void membersInitialized(const InitialMembershipEvent&) override {
    ++initializedCalls;
    raise_();
  }
  // One override serves both membership interfaces, so an object registered as both counts each
  // event twice.
  void memberAdded(const MembershipEvent&) override {
    ++membershipCalls;
    raise_();
  }
  void memberRemoved(const MembershipEvent&) override {
    ++membershipCalls;
    raise_();
  }
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  std::atomic<int> lifecycleCalls{0};
  std::atomic<int> initializedCalls{0};
  std::atomic<int> membershipCalls{0};

 private:
  std::function<void()> raise_;
};

// Whether a line of `log` holds `message` at level WARNING.
bool loggedAtWarning(const std::string& log, const std::string& message) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // Level and message must be on the same line, so a warning about something else next to a
    // harmless line with the message does not match.
    if (line.find(" WARNING: ") != std::string::npos && line.find(message) != std::string::npos) return true;
  }
  return false;
}

class ClientLifecycleTest : public ClientClusterFixture {
 protected:
  // These are destroyed before the base fixture's client_ member, which is fine only because
  // TearDown has already reset the client by then.
  CountingMembershipListener membership_;
  CountingInitialListener initial_;
};

TEST_P(ClientLifecycleTest, StartFiresStartingConnectedStartedAndLoadsTheCluster) {
  makeConfig().addListener(&lifecycle_).addListener(&membership_).addListener(&initial_);
  KorvaneClient& client = startClient();
  // No waiting is needed here or below: the events, the member list and the partition table are
  // expected to be complete when the constructor returns.
  EXPECT_EQ((std::vector<E::LifeCycleState>{E::STARTING, E::CLIENT_CONNECTED, E::STARTED}),
            lifecycle_.states());
  EXPECT_EQ(static_cast<size_t>(members()), client.getCluster().getMembers().size());
  // With three members this means three single additions, but one initial event that holds all
  // three.
  EXPECT_EQ(members(), membership_.added.load());
  EXPECT_EQ(1, initial_.initialized.load());
  EXPECT_EQ(members(), initial_.initialMembers.load());
  EXPECT_TRUE(context().getLifecycleService().isRunning());
  EXPECT_EQ(cluster().partitionCount(), context().getPartitionService().getPartitionCount());
}

TEST_P(ClientLifecycleTest, ShutdownActsOnceAlsoWithTheDestructor) {
  makeConfig().addListener(&lifecycle_);
  KorvaneClient& client = startClient();
  client.shutdown();
  client.shutdown();
  // The third request to shut down, after two explicit ones; only the first may fire events.
  // `client` must not be used after this line.
  client_.reset();
  EXPECT_EQ(1u, lifecycle_.count(E::SHUTTING_DOWN));
  EXPECT_EQ(1u, lifecycle_.count(E::SHUTDOWN));
  EXPECT_EQ(E::SHUTDOWN, lifecycle_.states().back());
}

TEST_P(ClientLifecycleTest, ShutdownEndsThePartitionRefresherWithoutAWarning) {
  KorvaneClient& client = startClient();
  std::string log;
  {
    korvane::testing::StdoutCapture capture;
    client.shutdown();
    // Read inside the block, because the capture ends with it.
    log = capture.text();
  }
  EXPECT_FALSE(loggedAtWarning(log, "kv.partitionListener")) << log;
}

TEST_P(ClientLifecycleTest, RequestsAfterShutdownFail) {
  KorvaneClient& client = startClient();
  TestMapProxy map("closed", context());
  // Shows that the map works while the client runs, so the later failure comes from the shut-down.
  map.put("k", "v");
  client.shutdown();
  // The client object still exists after shutdown(), so the map and the context can still be used
  // to see the refusal.
  EXPECT_THROW(map.put("k", "w"), exception::KorvaneInstanceNotActiveException);
  EXPECT_FALSE(context().getLifecycleService().isRunning());
}

TEST_P(ClientLifecycleTest, DestructorAloneShutsDown) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  client_.reset();
  std::vector<E::LifeCycleState> states = lifecycle_.states();
  // Guards the index below: with fewer than two states, size() - 2 would wrap around.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(E::SHUTTING_DOWN, states[states.size() - 2]);
  EXPECT_EQ(E::SHUTDOWN, states.back());
  // Every client connection is closed by then.
  EXPECT_TRUE(eventually([this]() { return cluster().connections().empty(); }));
}

TEST_P(ClientLifecycleTest, CallerConfigurationLosesItsDefaultBalancerAndChangesDoNotReachTheClient) {
  makeConfig();
  KorvaneClient& client = startClient();
  // The default balancer has moved into the client's own configuration, which leaves null in the
  // caller's.
  EXPECT_EQ(nullptr, config().getLoadBalancer());
  config().setRedoOperation(true);
  // The client works on its own copy, so a change made after the start is not seen there.
  EXPECT_FALSE(client.getClientConfig().isRedoOperation());
  EXPECT_NE(nullptr, client.getClientConfig().getLoadBalancer());
}

TEST_P(ClientLifecycleTest, SecondClientFromTheSameConfigurationGetsItsOwnBalancer) {
  makeConfig();
  KorvaneClient& first = startClient();
  // The first client already took the balancer out of this configuration, so the second one has to
  // come by its own.
  std::unique_ptr<KorvaneClient> second(new KorvaneClient(config()));
  EXPECT_NE(nullptr, second->getClientConfig().getLoadBalancer());
  EXPECT_NE(first.getClientConfig().getLoadBalancer(), second->getClientConfig().getLoadBalancer());
  EXPECT_EQ(static_cast<size_t>(members()), second->getCluster().getMembers().size());
}

TEST_P(ClientLifecycleTest, ThrowingLifecycleAndMembershipListenersAreLoggedAndTheClientRuns) {
  for (const ThrowKind& kind : throwKinds()) {
    FailingListeners failing(kind.raise);
    LifecycleRecorder recorder;
    CountingMembershipListener counting;
    // Every round makes a new configuration, so listeners of the round before, which no longer
    // exist, are not called. The casts choose the overload, as the failing object is three kinds
    // of listener at once.
    makeConfig()
        .addListener(static_cast<LifecycleListener*>(&failing))
        .addListener(static_cast<MembershipListener*>(&failing))
        .addListener(static_cast<InitialMembershipListener*>(&failing))
        .addListener(&recorder)
        .addListener(&counting);
    // Opened before the start, because the first listener failures are logged while the
    // constructor runs.
    korvane::testing::StdoutCapture output;
    bool started = false;
    bool served = false;
    // A client exception leaves the flags false instead of ending the test, so the clean-up and
    // the checks below still run and name the kind of throw.
    try {
      startClient();
      started = true;
      TestMapProxy map("guarded", context());
      map.put("k", "v");
      std::unique_ptr<std::string> value = map.get("k");
      served = value && *value == "v";
    } catch (const exception::IException&) {
    }
    // Must come before the text is read, so that the shut-down events are in it, and before the
    // round ends, because the listeners are locals of this loop.
    client_.reset();
    const std::string text = output.text();
    EXPECT_TRUE(started) << kind.name;
    EXPECT_TRUE(served) << kind.name;
    // Every listener got every event: the failing one did not stop the others.
    EXPECT_EQ((std::vector<E::LifeCycleState>{E::STARTING, E::CLIENT_CONNECTED, E::STARTED, E::SHUTTING_DOWN,
                                              E::SHUTDOWN}),
              recorder.states())
        << kind.name;
    // One call for each of the five states above.
    EXPECT_EQ(5, failing.lifecycleCalls.load()) << kind.name;
    EXPECT_EQ(members(), counting.added.load()) << kind.name;
    // Each registration gets one addition per member, so three members give six calls.
    EXPECT_EQ(2 * members(), failing.membershipCalls.load()) << kind.name << ": as both listener kinds";
    EXPECT_EQ(1, failing.initializedCalls.load()) << kind.name;
    EXPECT_TRUE(loggedAtWarning(text, "[LifecycleService::fireLifecycleEvent] A lifecycle listener failed: "))
        << kind.name;
    EXPECT_TRUE(loggedAtWarning(text, "[ClusterService] A membership listener failed: ")) << kind.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClientLifecycleTest, ::testing::ValuesIn(allShapes()), shapeName);

// The parameter is smart routing on or off. There is no SetUp here: each test starts the cluster
// it needs.
class ClientFailedStartTest : public ClientClusterFixtureBase, public ::testing::WithParamInterface<bool> {};

TEST_P(ClientFailedStartTest, NoMemberGivesIllegalStateAndNoStartedEvent) {
  startCluster(1);
  ClientTimings timings;
  // No extra passes, so the start gives up after the first one; a limit of 2 would make three.
  timings.connectionAttemptLimit = 0;
  // Has to come before the shut-down, because it reads the addresses from the cluster.
  makeConfig(GetParam(), timings);
  // Nobody listens on the member's port once the cluster is gone.
  cluster().shutdown();
  config().addListener(&lifecycle_);
  try {
    startClient(GetParam());
    FAIL() << "the client started without a member";
  } catch (exception::IllegalStateException& e) {
    EXPECT_EQ("KorvaneClient", e.getSource());
    EXPECT_EQ("KorvaneClient could not be started!", e.getMessage());
    EXPECT_EQ(-1, e.getErrorCode());
    EXPECT_EQ(-1, e.getCauseErrorCode());
  }
  // A failed start still ends with the two shut-down events, but never reports a connection.
  EXPECT_EQ((std::vector<E::LifeCycleState>{E::STARTING, E::SHUTTING_DOWN, E::SHUTDOWN}),
            lifecycle_.states());
  // The balancer leaves the caller's configuration even when the start fails.
  EXPECT_EQ(nullptr, config().getLoadBalancer());
}

TEST_P(ClientFailedStartTest, RefusedAuthenticationFailsTheStart) {
  startCluster(1);
  ClientTimings timings;
  timings.connectionAttemptLimit = 0;
  makeConfig(GetParam(), timings);
  // Right group, wrong password: the member is reachable and it is the authentication that fails.
  config::GroupConfig wrong(cluster().options().groupName, "not-the-password");
  config().setGroupConfig(wrong);
  config().addListener(&lifecycle_);
  EXPECT_THROW(startClient(GetParam()), exception::IllegalStateException);
  EXPECT_EQ((std::vector<E::LifeCycleState>{E::STARTING, E::SHUTTING_DOWN, E::SHUTDOWN}),
            lifecycle_.states());
}

class ClientShutdownTest : public ClientClusterFixtureBase {};

TEST_F(ClientShutdownTest, RefresherCancelledInTheMiddleOfARefreshEndsWithoutAWarning) {
  startCluster(1);
  ClientTimings timings;
  // Long enough that the refresher is still asleep in its retry wait when the shut-down comes, so
  // it has to be interrupted there.
  timings.retryWaitTime = "60";
  makeConfig(true, timings);
  startClient(true);
  int ordinary = -1;
  // Looks for the connection that carries ordinary requests; the owner connection is left alone so
  // that the client stays connected.
  for (const testmember::ConnectionInfo& c : cluster().connections()) {
    if (c.authenticated && !c.ownerConnection) ordinary = c.id;
  }
  ASSERT_GT(ordinary, 0);
  // The member stops answering on the ordinary connection, which then no longer heart-beats: a refresh
  // is refused there and, with no other member, sleeps the retry wait on the refresher's thread.
  cluster().setReading(ordinary, false);
  const Address member(cluster().address(0).host, cluster().address(0).port);
  // The heartbeat has to time out first. The connection may also be absent for a moment, hence the
  // null check.
  ASSERT_TRUE(eventually([&]() {
    boost::shared_ptr<connection::Connection> c =
        context().getConnectionManager().getConnectionIfAvailable(member);
    return c && !c->isHeartBeating();
  }));
  spi::PartitionService& partitions = context().getPartitionService();
  // Asks for a refresh now instead of waiting for the next regular one.
  partitions.wakeup();
  // Without this wait the shut-down could come before the refresh began and miss the case under
  // test.
  ASSERT_TRUE(eventually([&]() { return spi::PartitionServiceTestPeer::isRefreshing(partitions); }));
  std::string log;
  {
    korvane::testing::StdoutCapture capture;
    client().shutdown();
    log = capture.text();
  }
  EXPECT_FALSE(loggedAtWarning(log, "kv.partitionListener")) << log;
}

// The specified failure of the constructor, and the lifecycle states of a start that did not get far.
void expectCouldNotStart(const std::exception_ptr& error, const LifecycleRecorder& lifecycle) {
  // An empty pointer means the constructor returned, and rethrowing it would not be valid. A
  // failed ASSERT leaves only this helper, not the calling test.
  ASSERT_TRUE(error) << "the client started";
  try {
    std::rethrow_exception(error);
  } catch (exception::IllegalStateException& e) {
    EXPECT_EQ("KorvaneClient", e.getSource());
    EXPECT_EQ("KorvaneClient could not be started!", e.getMessage());
  } catch (std::exception& e) {
    // Reported rather than passed on, so that the lifecycle states are still checked.
    ADD_FAILURE() << "unexpected failure: " << e.what();
  }
  std::vector<E::LifeCycleState> states = lifecycle.states();
  // Only the first state and the last two are fixed, since some starts may get further than others
  // before they fail.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(E::STARTING, states.front());
  EXPECT_EQ(E::SHUTTING_DOWN, states[states.size() - 2]);
  EXPECT_EQ(E::SHUTDOWN, states.back());
  EXPECT_EQ(0u, lifecycle.count(E::STARTED));
}

TEST_P(ClientFailedStartTest, UndecodableMembershipRegistrationEndsTheStartAfterTheAttemptLimit) {
  using testmember::FaultRule;
  using testmember::Malformed;
  const uint16_t kAddMembershipListener = 0x0004;
  struct Case {
    const char* what;
    FaultRule rule;
  };
  const Case cases[] = {
      {"member count 2^31-1", FaultRule::onType(kAddMembershipListener)
                                  .always()
                                  .toFirstEvent()
                                  .malformedReply(Malformed::kHugeCount)},
      {"a host length past the end", FaultRule::onType(kAddMembershipListener)
                                         .always()
                                         .toFirstEvent()
                                         .malformedReply(Malformed::kInnerLengthPastEnd)},
      {"a registration id past the end",
       FaultRule::onType(kAddMembershipListener).always().malformedReply(Malformed::kCountPastEnd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cluster for every case gives an empty journal, so the count of registrations below
    // belongs to this case alone.
    startCluster(1);
    cluster().faults().add(c.rule);
    // Uses the default timings, whose attempt limit of 2 gives the three passes counted below.
    makeConfig(GetParam());
    LifecycleRecorder lifecycle;
    config().addListener(&lifecycle);
    // Guarded, because a reply that cannot be decoded might otherwise leave the start waiting
    // forever.
    expectCouldNotStart(startClientGuarded(GetParam()), lifecycle);
    // Each of the three passes (attempt limit 2) made the owner connection and tried to register once.
    EXPECT_EQ(3u, cluster().journal().ofType(kAddMembershipListener).size());
    // The connected event must not fire when the membership registration failed, although the
    // owner connection itself was made.
    EXPECT_EQ(0u, lifecycle.count(E::CLIENT_CONNECTED));
    EXPECT_TRUE(eventually([this]() { return cluster().connections().empty(); }));
    cluster().shutdown();
  }
}

TEST_P(ClientFailedStartTest, ThreadThatCannotBeCreatedFailsTheStart) {
  const char* const threads[] = {"kv.inListener", "kv.outListener", "kv.heartbeater",
                                 "kv.clusterListenerThread", "kv.clientExecutor", "kv.partitionListener"};
  startCluster(1);
  for (const char* name : threads) {
    SCOPED_TRACE(name);
    makeConfig(GetParam());
    LifecycleRecorder lifecycle;
    config().addListener(&lifecycle);
    // Armed just before the start and cleared after it, so that an unused failure cannot hit a
    // later round.
    util::ThreadTestPeer::failNextStart(name);
    expectCouldNotStart(startClientGuarded(GetParam()), lifecycle);
    util::ThreadTestPeer::clearFailingStart(name);
    // Whatever the start had opened before the thread failed must be closed again, also before the
    // next round uses the same cluster.
    EXPECT_TRUE(eventually([this]() { return cluster().connections().empty(); }));
  }
  // A later client starts.
  makeConfig(GetParam());
  // An empty exception pointer converts to false, which means the client started. The new
  // configuration above holds no listener, so the recorders of the loop are not referred to any
  // more.
  EXPECT_FALSE(startClientGuarded(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Routing, ClientFailedStartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two runs readable names in place of the parameter's index.
                           return std::string(info.param ? "Smart" : "Unisocket");
                         });

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
