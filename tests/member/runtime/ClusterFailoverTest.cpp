// Owner-connection loss and return, member changes, heartbeats and listener registrations across failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/IMap.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/MapGetCodec.h"
#include "member/codec/MemberCodecs.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/EntryRecorder.h"
#include "member/runtime/ScriptedListenerMember.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/FaultRule.h"
#include "member/server/Malformed.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"

namespace korvane {
namespace client {
namespace test {
namespace {

typedef LifecycleEvent E;
using testmember::AuthRecord;
using testmember::FaultRule;
using testmember::JournalEntry;
using testmember::Malformed;
using testmember::RequestContext;

const uint16_t kMapGet = 0x0102;
const uint16_t kMapAddEntryListener = 0x011c;

class RecordingMembershipListener : public MembershipListener {
 public:
  void memberAdded(const MembershipEvent& event) override { record(event, 1); }
  void memberRemoved(const MembershipEvent& event) override { record(event, 2); }
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  int count(int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (int t : types_) {
      n += t == type ? 1 : 0;
    }
    return n;
  }
  size_t lastListSize() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastListSize_;
  }

 private:
  void record(const MembershipEvent& event, int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    types_.push_back(type);
    lastListSize_ = event.getMembers().size();
  }
  std::mutex mutex_;
  std::vector<int> types_;
  size_t lastListSize_ = 0;
};

class ClusterFailoverTest : public ClientClusterFixture {
 protected:
  RecordingMembershipListener membership_;

  int ownerConnectionId() {
    for (const testmember::ConnectionInfo& c : cluster().connections()) {
      if (c.ownerConnection && c.authenticated) {
        return c.id;
      }
    }
    return -1;
  }
  std::vector<AuthRecord> ownerAuthentications() {
    std::vector<AuthRecord> result;
    for (const AuthRecord& record : cluster().authentications()) {
      if (record.ownerConnection && record.status == 0) {
        result.push_back(record);
      }
    }
    return result;
  }
};

TEST_P(ClusterFailoverTest, OwnerConnectionLossReconnectsWithThePreviousIdentity) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  const int ownerConnection = ownerConnectionId();
  ASSERT_GT(ownerConnection, 0);
  std::vector<AuthRecord> first = ownerAuthentications();
  ASSERT_EQ(1u, first.size());
  EXPECT_FALSE(first[0].sentUuid);

  cluster().closeConnection(ownerConnection);
  ASSERT_TRUE(eventually([&]() { return lifecycle_.count(E::CLIENT_CONNECTED) == 2; }));
  EXPECT_EQ(1u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  std::vector<AuthRecord> owners = ownerAuthentications();
  ASSERT_EQ(2u, owners.size());
  ASSERT_TRUE(owners[1].sentUuid);
  EXPECT_EQ(first[0].assignedUuid, *owners[1].sentUuid);
  EXPECT_TRUE(owners[1].sentOwnerUuid);
  // Ordinary connections made afterwards authenticate with the same identity.
  TestMapProxy map("failover", context());
  map.put("k", "v");
  for (const AuthRecord& record : cluster().authentications()) {
    if (!record.ownerConnection && record.status == 0) {
      ASSERT_TRUE(record.sentUuid);
      EXPECT_EQ(first[0].assignedUuid, *record.sentUuid);
    }
  }
}

TEST_P(ClusterFailoverTest, MemberAddedAndRemovedReachListenersAndTheView) {
  makeConfig().addListener(&membership_);
  KorvaneClient& client = startClient();
  ASSERT_EQ(members(), membership_.count(1));
  const int added = cluster().addMember();
  ASSERT_TRUE(eventually(
      [&]() { return client.getCluster().getMembers().size() == static_cast<size_t>(members() + 1); }));
  // The view changes before the event is delivered.
  ASSERT_TRUE(eventually([&]() { return membership_.count(1) == members() + 1; }));
  EXPECT_EQ(static_cast<size_t>(members() + 1), membership_.lastListSize());
  // The partition table follows the new member.
  TestMapProxy map("members", context());
  EXPECT_TRUE(eventually([&]() {
    boost::shared_ptr<Address> owner =
        context().getPartitionService().getPartitionOwner(cluster().partitionsOf(added).front());
    return owner && owner->getPort() == cluster().port(added);
  }));
  cluster().removeMember(added);
  ASSERT_TRUE(eventually([&]() { return membership_.count(2) == 1; }));
  EXPECT_EQ(static_cast<size_t>(members()), client.getCluster().getMembers().size());
  map.put("k", "v");
  EXPECT_EQ("v", *map.get("k"));
}

TEST_P(ClusterFailoverTest, StoppedOwnerMemberIsReplacedWhenOthersRemain) {
  if (members() == 1) {
    GTEST_SKIP() << "needs another member to fail over to";
  }
  makeConfig().addListener(&lifecycle_);
  KorvaneClient& client = startClient();
  const int owner = ownerMember();
  cluster().stopMember(owner);
  ASSERT_TRUE(eventually([&]() { return lifecycle_.count(E::CLIENT_CONNECTED) == 2; }));
  ASSERT_TRUE(eventually(
      [&]() { return client.getCluster().getMembers().size() == static_cast<size_t>(members() - 1); }));
  EXPECT_NE(owner, ownerMember());
  TestMapProxy map("failover", context());
  EXPECT_TRUE(eventually([&]() {
    try {
      map.put("k", "v");
      return true;
    } catch (exception::IException&) {
      return false;
    }
  }));
}

TEST_P(ClusterFailoverTest, SilentMemberStopsHeartBeatingAndAPendingCallIsResent) {
  if (members() == 1) {
    GTEST_SKIP() << "needs a member other than the silent one to resend to";
  }
  startClient();
  TestMapProxy map("heartbeat", context());
  const int owner = ownerMember();
  // With smart routing a key whose partition another member owns, so that the owner connection stays;
  // without it every request goes to the owner member, whose silence also costs the owner connection.
  std::string key = "k";
  for (int i = 0; smart() && cluster().partitionOwner(map.partitionOf(key)) == owner; ++i) {
    key = "k" + std::to_string(i);
  }
  map.put(key, "v");
  const int silent = smart() ? cluster().partitionOwner(map.partitionOf(key)) : owner;
  cluster().pauseMember(silent);
  // The call gets no answer; its connection stops heart-beating, and the call goes elsewhere.
  std::unique_ptr<std::string> value;
  ASSERT_TRUE(eventually([&]() {
    try {
      value = map.get(key);
      return true;
    } catch (exception::IException&) {
      return false;
    }
  }));
  ASSERT_TRUE(value);
  EXPECT_EQ("v", *value);
  // The silent member reads nothing, so only the resent request is in the journal.
  std::vector<JournalEntry> gets = cluster().journal().ofType(kMapGet);
  ASSERT_GE(gets.size(), 1u);
  EXPECT_NE(silent, gets.back().member);
  if (smart()) {
    // The silent member's connection stays open but refuses requests: a new one goes elsewhere at once.
    boost::shared_ptr<connection::Connection> refusing =
        context().getConnectionManager().getConnectionIfAvailable(
            Address(cluster().address(silent).host, cluster().address(silent).port));
    ASSERT_TRUE(refusing);
    EXPECT_FALSE(refusing->isHeartBeating());
    EXPECT_EQ("v", *map.get(key));
  }
  cluster().resumeMember(silent);
}

TEST_P(ClusterFailoverTest, ReadResentFromASilentMemberWaitsOnTheHealthyOneForItsReply) {
  if (members() == 1) {
    GTEST_SKIP() << "needs a member other than the silent one to resend to";
  }
  startClient();
  TestMapProxy map("slow", context());
  map.put("k", "v");
  // Every member holds its gets until the test answers them.
  struct Held {
    std::mutex mutex;
    std::vector<std::shared_ptr<RequestContext>> requests;
  };
  std::shared_ptr<Held> held = std::make_shared<Held>();
  cluster().script().onRequest(kMapGet, [held](RequestContext& ctx) {
    ctx.defer();
    std::lock_guard<std::mutex> guard(held->mutex);
    held->requests.push_back(ctx.shared_from_this());
  });
  const auto heldCount = [held]() {
    std::lock_guard<std::mutex> guard(held->mutex);
    return held->requests.size();
  };
  connection::CallFuture future =
      context().getInvocationService().invokeOnPartitionOwner(map.getRequest("k"), map.partitionOf("k"));
  auto reply = std::async(std::launch::async, [&]() -> std::string {
    try {
      std::unique_ptr<protocol::ClientMessage> message = future.get(120);
      std::unique_ptr<serialization::pimpl::Data> value =
          protocol::codec::MapGetCodec::ResponseParameters::decode(*message).response;
      return value ? *context().getSerializationService().toObject<std::string>(*value) : "null";
    } catch (exception::IException& e) {
      return e.what();
    }
  });
  ASSERT_TRUE(eventually([&]() { return heldCount() == 1u; }));
  const int silent = cluster().journal().ofType(kMapGet).back().member;
  cluster().pauseMember(silent);
  // Resent once the silent member's connection stops heart-beating; a retryable read, no redo needed.
  ASSERT_TRUE(eventually([&]() { return heldCount() == 2u; }));
  const int healthy = cluster().journal().ofType(kMapGet).back().member;
  EXPECT_NE(silent, healthy);
  // The healthy member's connection heart-beats: two more wait slices (the heartbeat time-out each), here
  // of a second waiter on the same call, end without an outcome and keep the read there.
  connection::CallFuture watcher = future;
  EXPECT_THROW(watcher.get(2 * std::stol(ClientTimings().heartbeatTimeout)), exception::TimeoutException);
  EXPECT_EQ(2u, heldCount()) << heldCount() << " sends";
  std::shared_ptr<RequestContext> onHealthy;
  {
    std::lock_guard<std::mutex> guard(held->mutex);
    onHealthy = held->requests[1];
  }
  cluster().script().clearRequest(kMapGet);
  onHealthy->replyDefault();
  ASSERT_EQ(std::future_status::ready, reply.wait_for(kWaitLimit));
  EXPECT_EQ("v", reply.get());
  cluster().resumeMember(silent);
}

TEST_P(ClusterFailoverTest, ListenerIsRegisteredAgainAfterItsConnectionClosesAndRemovedThereafter) {
  startClient();
  ScriptedListenerMember member(cluster());
  TestMapProxy map("listened", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  const std::string id = map.addEntryListener(new CountingEventHandler(events));
  EXPECT_EQ("reg-1", id);
  std::vector<ScriptedListenerMember::Registration> registrations = member.registrations();
  ASSERT_EQ(1u, registrations.size());
  ASSERT_TRUE(member.sendEvent(registrations[0]));
  ASSERT_TRUE(eventually([&]() { return events->events == 1; }));

  cluster().closeConnection(registrations[0].connectionId);
  ASSERT_TRUE(eventually([&]() { return member.registrations().size() == 2; }));
  registrations = member.registrations();
  EXPECT_NE(registrations[0].correlationId, registrations[1].correlationId);
  ASSERT_TRUE(eventually([&]() { return member.sendEvent(member.registrations()[1]); }));
  ASSERT_TRUE(eventually([&]() { return events->events == 2; }));

  EXPECT_TRUE(map.removeEntryListener(id));
  ASSERT_EQ(1u, member.removedIds().size());
  EXPECT_EQ("reg-2", member.removedIds()[0]);
  // No event reaches the handler once it is removed.
  member.sendEvent(registrations[1]);
  map.put("after", "removal");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(2, events->events.load());
  EXPECT_FALSE(map.removeEntryListener(id));
  EXPECT_FALSE(map.removeEntryListener("never-returned"));
  EXPECT_EQ(1u, member.removedIds().size());
}

TEST_P(ClusterFailoverTest, FailedRegistrationDeliversNothing) {
  startClient();
  cluster().faults().add(FaultRule::onType(kMapAddEntryListener).errorReply(29));
  TestMapProxy map("listened", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  EXPECT_THROW(map.addEntryListener(new CountingEventHandler(events)), exception::IllegalStateException);
  EXPECT_EQ(0, events->events.load());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClusterFailoverTest, ::testing::ValuesIn(allShapes()), shapeName);

// Without smart routing every request goes to the owner member, which also holds every listener
// registration: after an owner failover the registrations are made again before any request may use the new
// owner member.
class UnisocketFailoverTest : public ClientClusterFixtureBase {
 protected:
  EntryRecorder<int, int> events_;
};

TEST_F(UnisocketFailoverTest, EveryPutAcknowledgedAfterTheOwnerStoppedBringsItsEvent) {
  startCluster(3);
  ClientTimings timings;
  // Generous, so that a loaded machine does not end the waits for the registrations made again.
  timings.heartbeatTimeout = "20";
  makeConfig(false, timings).addListener(&lifecycle_);
  startClient(false);
  IMap<int, int> map = client().getMap<int, int>("failover-events");
  map.addEntryListener(events_, false);

  const int kPutters = 4;
  const int kPutsAfterStop = 40;
  std::mutex ackedMutex;
  std::set<int> ackedAfterStop;
  std::atomic<int> puts(0);
  std::atomic<bool> stopped(false);
  std::vector<std::thread> putters;
  for (int t = 0; t < kPutters; ++t) {
    putters.emplace_back([&, t]() {
      const auto guard = std::chrono::steady_clock::now() + kWaitLimit;
      int after = 0;
      for (int i = 0; after < kPutsAfterStop && std::chrono::steady_clock::now() < guard; ++i) {
        // Decided before the put: one that starts once the owner member is gone can only be answered by
        // the new owner member.
        const bool afterStop = stopped;
        const int key = t * 1000000 + i;
        try {
          map.put(key, i);
          ++puts;
        } catch (exception::IException&) {
          continue;  // on its way when the owner member stopped
        }
        if (afterStop) {
          ++after;
          std::lock_guard<std::mutex> lock(ackedMutex);
          ackedAfterStop.insert(key);
        }
      }
    });
  }
  EXPECT_TRUE(eventually([&]() { return puts >= 100; }));
  cluster().stopMember(ownerMember());
  stopped = true;
  for (std::thread& putter : putters) {
    putter.join();
  }
  ASSERT_EQ(1u, lifecycle_.count(E::CLIENT_DISCONNECTED));
  ASSERT_EQ(static_cast<size_t>(kPutters * kPutsAfterStop), ackedAfterStop.size());
  std::set<std::string> expected;
  for (int key : ackedAfterStop) {
    expected.insert("added " + std::to_string(key) + "=- old=-");
  }
  auto missing = [&]() {
    std::set<std::string> left = expected;
    for (const std::string& call : events_.calls()) {
      left.erase(call);
    }
    return left.size();
  };
  EXPECT_TRUE(eventually([&]() { return missing() == 0; }))
      << missing() << " of " << expected.size() << " events missing";
}

// However a registration made again on the new owner member ends (answered, refused, unreadable, or lost with
// its connection), requests wait no longer for it: they go on at once instead of after the registration wait.
TEST_F(UnisocketFailoverTest, AnyEndOfARegistrationMadeAgainLetsRequestsGoOn) {
  struct Case {
    const char* what;
    FaultRule rule;
  };
  const Case cases[] = {
      {"an error reply", FaultRule::onType(kMapAddEntryListener).errorReply(29, "refused")},
      {"an error reply that cannot be read",
       FaultRule::onType(kMapAddEntryListener).malformedReply(Malformed::kErrorHugeStackTrace)},
      {"a reply that cannot be read",
       FaultRule::onType(kMapAddEntryListener).malformedReply(Malformed::kCountPastEnd)},
      {"the connection closed instead of a reply",
       FaultRule::onType(kMapAddEntryListener).closeBeforeReply()},
  };
  ClientTimings timings;
  // The registration wait (the heartbeat time-out) well within the hang guard, the owner wait beyond it: a
  // request that waits for a registration made again waits until the registration wait is over.
  timings.heartbeatTimeout = "20";
  timings.attemptPeriodMillis = 15000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startCluster(3);
    LifecycleRecorder lifecycle;
    makeConfig(false, timings).addListener(&lifecycle);
    startClient(false);
    int rule = -1;
    std::string log;
    {
      IMap<int, int> map = client().getMap<int, int>("registration-ends");
      map.addEntryListener(events_, false);
      rule = cluster().faults().add(c.rule);
      LogCapture capture(util::WARNING);
      cluster().stopMember(ownerMember());
      EXPECT_TRUE(eventually([&]() { return lifecycle.count(E::CLIENT_CONNECTED) >= 2; }));
      std::future<void> put = std::async(std::launch::async, [&map]() { map.put(1, 1); });
      if (put.wait_for(kWaitLimit) == std::future_status::ready) {
        EXPECT_NO_THROW(put.get());
      } else {
        ADD_FAILURE() << "the put still waits";
      }
      log = capture.text();
    }
    EXPECT_EQ(1, cluster().faults().applied(rule));
    EXPECT_EQ(std::string::npos, log.find("listener registrations made again were not all answered")) << log;
    client_.reset();
    cluster().shutdown();
  }
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
