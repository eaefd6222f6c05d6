#include "korvane/client/spi/impl/listener/EventRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/IAddListenerCodec.h"
#include "korvane/client/protocol/codec/IRemoveListenerCodec.h"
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

// Its request carries the length of the id it names as correlation id, for the test to read.
class RemoveCodec : public protocol::codec::IRemoveListenerCodec {
 public:
  std::unique_ptr<protocol::ClientMessage> encodeRequest() const override {
    std::unique_ptr<protocol::ClientMessage> request = protocol::ClientMessage::createForEncode(22);
    request->setCorrelationId(static_cast<int64_t>(id_.size()));
    return request;
  }
  bool decodeResponse(protocol::ClientMessage&) const override { return true; }
  const std::string& getRegistrationId() const override { return id_; }
  void setRegistrationId(const std::string& id) override { id_ = id; }
  std::unique_ptr<protocol::codec::IRemoveListenerCodec> clone() const override {
    return std::unique_ptr<protocol::codec::IRemoveListenerCodec>(new RemoveCodec());
  }

 private:
  std::string id_;
};

typedef EventRegistration::ReplyOutcome Outcome;

// Replies applied in arrival order; the record keeps the reply to the latest send (largest correlation id).
TEST(EventRegistrationTest, KeepsTheReplyToTheLatestSend) {
  struct Step {
    std::string id;
    int64_t correlationId;
    Outcome outcome;
    std::string idAfter;
  };
  const Step steps[] = {
      {"a", 5, Outcome::kTaken, "a"},  // the first reply
      {"b", 9, Outcome::kTaken, "b"},  // a registration made again
      {"a", 5, Outcome::kStale, "b"},  // the first reply recorded late by its caller
      {"c", 9, Outcome::kStale, "b"},  // the same send twice
      {"d", 12, Outcome::kTaken, "d"},
  };
  EventRegistration registration(-1, Address(),
                                 std::unique_ptr<protocol::codec::IAddListenerCodec>(new NoCodec()));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id + "/" + std::to_string(step.correlationId));
    EXPECT_TRUE(step.outcome == registration.applyReply(step.id, step.correlationId,
                                                        Address("m", static_cast<int>(step.correlationId))));
    EXPECT_EQ(step.idAfter, registration.getMemberRegistrationId());
  }
  EXPECT_EQ(12, registration.getCorrelationId());
  EXPECT_EQ(Address("m", 12), registration.getMemberAddress());
}

// Once the removal began, every member-side id not removed yet is reported once, whatever send it answers.
TEST(EventRegistrationTest, RemovalReportsEveryLaterIdOnce) {
  EventRegistration registration(-1, Address(),
                                 std::unique_ptr<protocol::codec::IAddListenerCodec>(new NoCodec()));
  EXPECT_TRUE(Outcome::kTaken == registration.applyReply("a", 5, Address("m", 1)));
  EXPECT_EQ("a", registration.beginRemoval(
                     std::unique_ptr<protocol::codec::IRemoveListenerCodec>(new RemoveCodec())));
  struct Step {
    std::string id;
    int64_t correlationId;
    Outcome outcome;
  };
  const Step steps[] = {
      {"a", 5, Outcome::kStale},        // the id removed by the caller
      {"b", 9, Outcome::kRemoveAgain},  // a registration made again, answered late
      {"b", 9, Outcome::kStale},        // the same reply twice
      {"c", 3, Outcome::kRemoveAgain},  // even the answer to an earlier send
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    EXPECT_TRUE(step.outcome == registration.applyReply(step.id, step.correlationId, Address("m", 2)));
  }
  // The record stays as it was; the removal request names the id asked for.
  EXPECT_EQ("a", registration.getMemberRegistrationId());
  std::unique_ptr<protocol::ClientMessage> removal = registration.encodeRemoval("bb");
  ASSERT_TRUE(removal);
  EXPECT_EQ(2, removal->getCorrelationId());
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
