// Replies and events that cannot be decoded, from the test member: each fails only its own call (or is
// logged and dropped, for an event), exactly once, and the connection and the registration go on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/IMap.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/EntryRecorder.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/FaultRule.h"
#include "member/server/Malformed.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using testmember::FaultRule;
using testmember::Malformed;

// Message types as the wire carries them: the two request types select which requests a FaultRule
// applies to, and the event type goes into a frame that a test builds by hand.
const uint16_t kMapGet = 0x0102;
const uint16_t kMapAddEntryListener = 0x011c;
const uint16_t kEntryEvent = 203;
// Searched for in captured logs, where its absence shows that no call was completed a second time.
const char* const kSecondCompletion = "should not be called twice";

struct UndecodableError {
  const char* name;
  Malformed kind;
};

// Each row damages a different field of an error reply, so decoding stops at a different point;
// the name goes into the trace of a failed check.
const UndecodableError kUndecodableErrors[] = {
    {"stack-trace count 2^31-1", Malformed::kErrorHugeStackTrace},
    {"class-name length past the frame end", Malformed::kErrorNamePastEnd},
    {"negative class-name length", Malformed::kErrorNegativeName},
};

class InvocationServiceRepliesTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override {
    startCluster(1);
    startClient(true);
  }

  // Built on first use, because context() needs the client that SetUp starts. Later calls return
  // the same proxy.
  TestMapProxy& map() {
    if (!map_) {
      map_.reset(new TestMapProxy("replies", context()));
    }
    return *map_;
  }

  // The outcome of a call whose reply the member replaces by `kind`, waited for within a bound: the text
  // of the IOException the call failed with ("" when it returned).
  std::string failureOf(Malformed kind, uint16_t type, const std::function<connection::CallFuture()>& send,
                        std::string& log) {
    // The rule must be in place before send() runs, or the member could answer normally. It
    // applies to one request only, so a call that was resent would succeed and give "" here.
    const int rule = cluster().faults().add(FaultRule::onType(type).malformedReply(kind));
    std::string failure;
    {
      // Opened before the call goes out, so that warnings logged while the reply is handled are
      // caught; the text is read before the scope ends.
      LogCapture capture(util::WARNING);
      connection::CallFuture future = send();
      try {
        future.get(20);
      } catch (exception::IOException& e) {
        failure = e.what();
      } catch (exception::IException& e) {
        failure = std::string("not an IOException: ") + e.what();
      }
      log = capture.text();
    }
    // Shows that the damaged reply really went out, so the outcome is not that of an ordinary one.
    // A non-fatal check lets the rule still be removed and the text returned.
    EXPECT_EQ(1, cluster().faults().applied(rule));
    cluster().faults().remove(rule);
    return failure;
  }

  std::unique_ptr<TestMapProxy> map_;
  // Outlives the client, which TearDown destroys first.
  EntryRecorder<std::string, std::string> recorder_;
};

TEST_F(InvocationServiceRepliesTest, UndecodableErrorReplyFailsItsOwnCallOnce) {
  map().put("k", "v");
  for (const UndecodableError& c : kUndecodableErrors) {
    SCOPED_TRACE(c.name);
    std::string log;
    const std::string failure = failureOf(
        c.kind, kMapGet,
        [&] {
          // Invoked directly rather than through map().get(), which gives failureOf a future it
          // can wait on with a bound.
          return context().getInvocationService().invokeOnPartitionOwner(map().getRequest("k"),
                                                                         map().partitionOf("k"));
        },
        log);
    // The type named is that of the error reply, not of the get request (0x0102). A call that
    // returned leaves failure empty, so this check fails for it too.
    EXPECT_NE(std::string::npos, failure.find("Malformed message of type 0x006d")) << failure;
    EXPECT_EQ(std::string::npos, log.find(kSecondCompletion)) << log;
    // The frame itself was whole: the connection stays and answers.
    EXPECT_EQ("v", *map().get("k"));
  }
}

TEST_F(InvocationServiceRepliesTest, UndecodableErrorReplyToARegistrationFailsItOnce) {
  for (const UndecodableError& c : kUndecodableErrors) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
    std::string log;
    const std::string failure = failureOf(
        c.kind, kMapAddEntryListener,
        [&] {
          return context().getInvocationService().invokeOnRandomTarget(
              protocol::codec::MapAddEntryListenerCodec::RequestParameters::encode("replies", true, 255,
                                                                                   false),
              new CountingEventHandler(events));
        },
        log);
    EXPECT_NE(std::string::npos, failure.find("Malformed message of type 0x006d")) << failure;
    EXPECT_EQ(std::string::npos, log.find(kSecondCompletion)) << log;
  }
}

TEST_F(InvocationServiceRepliesTest, UndecodableRegistrationReplyFailsTheRegistration) {
  // The last kind is an undecodable error reply; the others damage the reply in other ways. All
  // must surface as the same exception type.
  const Malformed kinds[] = {Malformed::kTruncatedPayload, Malformed::kCountPastEnd,
                             Malformed::kErrorHugeStackTrace};
  for (Malformed kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // failureOf needs a future, but addEntryListener waits for its reply itself and throws, so the
    // rule is handled here.
    const int rule = cluster().faults().add(FaultRule::onType(kMapAddEntryListener).malformedReply(kind));
    std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
    EXPECT_THROW(map().addEntryListener(new CountingEventHandler(events)), exception::IOException);
    EXPECT_EQ(1, cluster().faults().applied(rule));
    cluster().faults().remove(rule);
  }
  // A registration made afterwards works.
  std::shared_ptr<CountingEventHandler::Shared> events = std::make_shared<CountingEventHandler::Shared>();
  EXPECT_FALSE(map().addEntryListener(new CountingEventHandler(events)).empty());
  map().put("a", "1");
  // Events arrive apart from the reply to put, so the count is polled. The counters are shared
  // with the handler, which lets the test read them after handing it over.
  EXPECT_TRUE(eventually([&] { return events->events.load() >= 1; }));
}

TEST_F(InvocationServiceRepliesTest, UndecodableEventIsLoggedAndTheRegistrationGoesOn) {
  IMap<std::string, std::string> typed = client().getMap<std::string, std::string>("replies");
  typed.addEntryListener(recorder_, true);
  std::vector<testmember::JournalEntry> registrations = cluster().journal().ofType(kMapAddEntryListener);
  // Fatal, because front() on an empty list would be undefined.
  ASSERT_EQ(1u, registrations.size());
  const testmember::JournalEntry& registration = registrations.front();
  // An entry event whose key blob runs past the frame end.
  testmember::PayloadWriter payload;
  payload.u8(0);
  // The key claims 5000 bytes, but only the 4 bytes of the next field follow it: the payload is 1
  // + 4 + 4 = 9 bytes long.
  payload.u32(5000);
  payload.u32(0);
  // The registration's correlation id ties the event to its handler; with another id it would not
  // test this registration.
  testmember::Frame event = testmember::Frame::make(kEntryEvent, registration.correlationId, payload.take());
  event.flags = testmember::kFlagWhole | testmember::kFlagEvent;
  std::string log;
  {
    LogCapture capture(util::WARNING);
    // Sent on the registration's own connection and before the put, so the good event comes behind
    // the bad one and its arrival shows that the registration survived.
    ASSERT_TRUE(cluster().sendToConnection(registration.connectionId, event));
    typed.put("after", "1");
    EXPECT_TRUE(recorder_.awaitCalls(1));
    log = capture.text();
  }
  // Comparing the whole list also proves that the bad event never reached the listener as a call.
  EXPECT_EQ((std::vector<std::string>{"added after=1 old=-"}), recorder_.calls());
  EXPECT_NE(std::string::npos, log.find("The event handler failed")) << log;
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
