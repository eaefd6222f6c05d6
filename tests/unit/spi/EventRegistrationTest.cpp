#include "korvane/client/spi/impl/listener/EventRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/IAddListenerCodec.h"
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {
namespace listener {
namespace {

class NoCodec : public protocol::codec::IAddListenerCodec {
 public:
  std::unique_ptr<protocol::ClientMessage> encodeRequest() const override {
    return protocol::ClientMessage::createForEncode(22);
  }
  std::string decodeResponse(protocol::ClientMessage&) const override { return ""; }
};

class NoHandler : public client::impl::BaseEventHandler {
 public:
  void handle(std::unique_ptr<protocol::ClientMessage>) override {}
};

// Replies applied in arrival order; the record keeps the reply to the latest send (largest correlation id).
TEST(EventRegistrationTest, KeepsTheReplyToTheLatestSend) {
  struct Step {
    std::string id;
    int64_t correlationId;
    bool taken;
    std::string idAfter;
  };
  const Step steps[] = {
      {"a", 5, true, "a"},   // the first reply
      {"b", 9, true, "b"},   // a registration made again
      {"a", 5, false, "b"},  // the first reply recorded late by its caller
      {"c", 9, false, "b"},  // the same send twice
      {"d", 12, true, "d"},
  };
  EventRegistration registration(-1, Address(),
                                 std::unique_ptr<protocol::codec::IAddListenerCodec>(new NoCodec()));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id + "/" + std::to_string(step.correlationId));
    EXPECT_EQ(step.taken, registration.applyReply(step.id, step.correlationId,
                                                  Address("m", static_cast<int>(step.correlationId))));
    EXPECT_EQ(step.idAfter, registration.getMemberRegistrationId());
  }
  EXPECT_EQ(12, registration.getCorrelationId());
  EXPECT_EQ(Address("m", 12), registration.getMemberAddress());
}

TEST(EventRegistrationTest, HandlerSeesItsRecordOnlyWhileItLives) {
  ListenerEventHandler handler(std::unique_ptr<client::impl::BaseEventHandler>(new NoHandler()));
  EXPECT_FALSE(handler.getRegistration());
  EXPECT_FALSE(handler.isRecorded());
  {
    boost::shared_ptr<EventRegistration> registration = boost::make_shared<EventRegistration>(
        -1, Address(), std::unique_ptr<protocol::codec::IAddListenerCodec>(new NoCodec()));
    handler.setRegistration(registration);
    EXPECT_EQ(registration, handler.getRegistration());
  }
  EXPECT_FALSE(handler.getRegistration());
  handler.setUserRegistrationId("id");
  EXPECT_TRUE(handler.isRecorded());
}

}  // namespace
}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
