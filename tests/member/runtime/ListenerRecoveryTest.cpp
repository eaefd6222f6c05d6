// Listener registrations whose connection is lost: a failed re-registration is parked and made again after
// the next owner connection, and a registration made again before its first reply was recorded keeps the
// member-side id now in force.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/client/spi/impl/listener/EventRegistration.h"
#include "korvane/util/LockGuard.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/ScriptedListenerMember.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace spi {

// The narrow door to the listener service's internals.
class ServerListenerServiceTestPeer {
 public:
  static size_t failedListenerCount(ServerListenerService& service) {
    util::LockGuard guard(service.failedListenerLock_);
    return service.failedListeners_.size();
  }
  static void setBeforeRecordingHook(ServerListenerService& service,
                                     std::function<void(impl::listener::EventRegistration&)> hook) {
    service.beforeRecordingHook_ = std::move(hook);
  }
};

}  // namespace spi

namespace test {
namespace {

typedef LifecycleEvent E;
typedef ScriptedListenerMember::Registration Registration;

const uint16_t kAuthentication = testmember::codec::ClientAuthenticationRequest::kType;
const uint8_t kInvalidCredentials = 1;
const char* const kSecondCompletion = "should not be called twice";

class ListenerRecoveryTest : public ClientClusterFixture {
 protected:
  void TearDown() override {
    if (client_) {
      spi::ServerListenerServiceTestPeer::setBeforeRecordingHook(context().getServerListenerService(),
                                                                 nullptr);
    }
    ClientClusterFixture::TearDown();
  }

  size_t failedListeners() {
    return spi::ServerListenerServiceTestPeer::failedListenerCount(context().getServerListenerService());
  }

  // Closes every ordinary connection of the client while new ordinary connections cannot authenticate, so
  // that the registrations on them cannot be made again and wait for the next owner connection. Owner
  // connections still authenticate (closing the ordinary connection to the owner member closes the owner
  // connection too, and the client makes a new one).
  void loseOrdinaryConnectionsAndRefuseNewOnes() {
    cluster().script().onRequest(kAuthentication, [](testmember::RequestContext& ctx) {
      if (ctx.decode<testmember::codec::ClientAuthenticationRequest>().isOwnerConnection) {
        ctx.replyDefault();
        return;
      }
      testmember::codec::AuthenticationResponse refused;
      refused.status = kInvalidCredentials;
      refused.serializationVersion = 1;
      ctx.reply(refused);
    });
    for (const testmember::ConnectionInfo& c : cluster().connections()) {
      if (c.authenticated && !c.ownerConnection) {
        cluster().closeConnection(c.id);
      }
    }
  }
  void allowOrdinaryConnections() { cluster().script().clearRequest(kAuthentication); }

  int ownerConnectionId() {
    for (const testmember::ConnectionInfo& c : cluster().connections()) {
      if (c.ownerConnection && c.authenticated) {
        return c.id;
      }
    }
    return -1;
  }
};

TEST_P(ListenerRecoveryTest, FailedReRegistrationIsParkedWithoutASecondCompletion) {
  startClient();
  ScriptedListenerMember member(cluster());
  TestMapProxy map("parked", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  map.addEntryListener(new CountingEventHandler(events));
  bool parked = false;
  std::string out;
  {
    korvane::testing::StdoutCapture capture;
    loseOrdinaryConnectionsAndRefuseNewOnes();
    parked = eventually([&]() { return failedListeners() == 1u; });
    out = capture.text();
  }
  allowOrdinaryConnections();
  ASSERT_TRUE(parked) << out;
  EXPECT_NE(std::string::npos, out.find("event handler promises on connection"));
  EXPECT_EQ(std::string::npos, out.find(kSecondCompletion)) << out;
  EXPECT_EQ(1u, member.registrations().size());
}

TEST_P(ListenerRecoveryTest, ParkedRegistrationIsMadeAgainAfterTheNextOwnerConnectionAndDeliversEvents) {
  makeConfig().addListener(&lifecycle_);
  startClient();
  ScriptedListenerMember member(cluster());
  TestMapProxy map("parked", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  const std::string id = map.addEntryListener(new CountingEventHandler(events));
  ASSERT_TRUE(member.sendEvent(member.registrations()[0]));
  ASSERT_TRUE(eventually([&]() { return events->events == 1; }));

  // Assertions wait until the capture ends, so that their messages are seen.
  bool parked = false;
  bool reconnected = false;
  bool madeAgain = false;
  std::string out;
  {
    korvane::testing::StdoutCapture capture;
    loseOrdinaryConnectionsAndRefuseNewOnes();
    parked = eventually([&]() { return failedListeners() == 1u; }) && member.registrations().size() == 1u;
    // Owner connected again (if the closing took it along), then new ordinary connections may be made.
    reconnected = eventually([&]() {
      return ownerConnectionId() > 0 &&
             lifecycle_.count(E::CLIENT_CONNECTED) == lifecycle_.count(E::CLIENT_DISCONNECTED) + 1;
    });
    allowOrdinaryConnections();
    if (parked && reconnected) {
      // The next owner connection sends the parked registration again.
      const size_t connected = lifecycle_.count(E::CLIENT_CONNECTED);
      cluster().closeConnection(ownerConnectionId());
      reconnected = eventually([&]() { return lifecycle_.count(E::CLIENT_CONNECTED) == connected + 1; });
      madeAgain = eventually([&]() { return member.registrations().size() == 2u; });
    }
    out = capture.text();
  }
  ASSERT_TRUE(parked) << out;
  ASSERT_TRUE(reconnected) << out;
  ASSERT_TRUE(madeAgain) << out;
  EXPECT_EQ(std::string::npos, out.find(kSecondCompletion)) << out;
  const Registration again = member.registrations()[1];
  EXPECT_EQ("reg-2", again.id);
  EXPECT_TRUE(eventually([&]() { return failedListeners() == 0u; }));
  ASSERT_TRUE(eventually([&]() { return member.sendEvent(again) && events->events >= 2; }));

  // The application's id stays the first one; the removal names the one the member holds now.
  EXPECT_TRUE(map.removeEntryListener(id));
  ASSERT_EQ(1u, member.removedIds().size());
  EXPECT_EQ("reg-2", member.removedIds()[0]);
}

TEST_P(ListenerRecoveryTest, RegistrationMadeAgainBeforeItsFirstReplyIsRecordedKeepsTheLaterId) {
  startClient();
  ScriptedListenerMember member(cluster());
  TestMapProxy map("early", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  std::atomic<bool> madeAgain(false);
  // Between the first reply and its recording, the first registration's connection closes and the
  // registration made again is answered.
  spi::ServerListenerServiceTestPeer::setBeforeRecordingHook(
      context().getServerListenerService(), [&](spi::impl::listener::EventRegistration& registration) {
        cluster().closeConnection(member.registrations()[0].connectionId);
        madeAgain = eventually([&]() { return registration.getMemberRegistrationId() == "reg-2"; });
      });
  std::string out;
  std::string id;
  {
    korvane::testing::StdoutCapture capture;
    id = map.addEntryListener(new CountingEventHandler(events));
    out = capture.text();
  }
  ASSERT_TRUE(madeAgain);
  EXPECT_EQ("reg-1", id);
  EXPECT_EQ(std::string::npos, out.find(kSecondCompletion)) << out;
  ASSERT_EQ(2u, member.registrations().size());
  ASSERT_TRUE(
      eventually([&]() { return member.sendEvent(member.registrations()[1]) && events->events >= 1; }));

  EXPECT_TRUE(map.removeEntryListener(id));
  ASSERT_EQ(1u, member.removedIds().size());
  EXPECT_EQ("reg-2", member.removedIds()[0]);
}

TEST_P(ListenerRecoveryTest, RemovalWhileARegistrationMadeAgainIsUnansweredRemovesItsIdToo) {
  startClient();
  ScriptedListenerMember member(cluster());
  TestMapProxy map("removed-early", context());
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  const std::string id = map.addEntryListener(new CountingEventHandler(events));
  ASSERT_EQ("reg-1", id);
  // The registration made again after its connection closed is answered only once it has been removed.
  member.holdReplyOf(2);
  cluster().closeConnection(member.registrations()[0].connectionId);
  ASSERT_TRUE(eventually([&]() { return member.registrations().size() == 2u; }));
  EXPECT_TRUE(map.removeEntryListener(id));
  ASSERT_EQ(1u, member.removedIds().size());
  EXPECT_EQ("reg-1", member.removedIds()[0]);
  ASSERT_TRUE(member.releaseHeldReply());
  // The member holds "reg-2" now: it is removed as well.
  EXPECT_TRUE(eventually([&]() { return member.removedIds().size() == 2u; }));
  ASSERT_EQ(2u, member.removedIds().size());
  EXPECT_EQ("reg-2", member.removedIds()[1]);
  EXPECT_FALSE(map.removeEntryListener(id));
  EXPECT_EQ(0, events->events.load());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListenerRecoveryTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
