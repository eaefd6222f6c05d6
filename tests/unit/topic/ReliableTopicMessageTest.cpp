// The reliable-topic message: its identified form byte for byte, reading what members write (with a
// publisher address), malformed items, and the message object handed to listeners.
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/Member.h"
#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/topic/impl/MessageImpl.h"
#include "korvane/util/Util.h"
#include "unit/serialization/TestTypes.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace topic {
namespace impl {
namespace reliable {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;
using serialization::pimpl::Data;

// Holds a serialization service with the default configuration and helpers that lay out items by
// hand, so that the tests compare against bytes they wrote themselves. The configuration is
// declared before the service because members are constructed in that order and the service is
// built from it.
class ReliableTopicMessageTest : public ::testing::Test {
 protected:
  ReliableTopicMessageTest() : service_(config_) {}

  Data stringData(const std::string& text) { return service_.toData<std::string>(&text); }
  // Copies the bytes, since Data takes ownership of its vector; the builder's bytes stay usable
  // for a later comparison.
  static Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }
  // The item header and identified head of a message.
  static BytesBuilder head(int64_t publishTime) {
    BytesBuilder b;
    // The first two ints are the 8-byte blob header, ending in type id -2. The flag 1 marks the
    // identified form, and -18 and 2 are the factory and class id that the message itself reports.
    // The publish time takes the last 8 bytes.
    b.i32(0).i32(-2).i8(1).i32(-18).i32(2).i64(publishTime);
    return b;
  }

  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(ReliableTopicMessageTest, AClientMessageHasNoAddressAndTheWholePayload) {
  Data payload = stringData("hi");
  // Copied now because the payload is moved into the message two lines below.
  const Bytes payloadBytes = *payload.toByteArray();
  // The message stamps its own publish time when constructed, so a clock reading taken just before
  // is a lower bound for it.
  const int64_t before = util::currentTimeMillis();
  ReliableTopicMessage message(std::move(payload), std::unique_ptr<Address>());
  EXPECT_LE(before, message.getPublishTime());
  EXPECT_EQ(nullptr, message.getPublisherAddress());
  EXPECT_EQ(-18, message.getFactoryId());
  EXPECT_EQ(2, message.getClassId());

  Data item = service_.toData<ReliableTopicMessage>(&message);
  BytesBuilder expected = head(message.getPublishTime());
  // The 0 stands where an address would have its type id and means that there is none; the
  // payload's length and bytes follow.
  expected.i32(0)
      .i32(static_cast<int32_t>(payloadBytes.size()))
      .text(std::string(payloadBytes.begin(), payloadBytes.end()));
  EXPECT_EQ(expected.bytes(), *item.toByteArray());
  // The body after the 8-byte blob header: flag, ids, time, address id, length, payload.
  EXPECT_EQ(1 + 4 + 4 + 8 + 4 + 4 + static_cast<int>(payloadBytes.size()), item.dataSize());

  // Reading the item back has to restore the time, the missing address and the payload, which in
  // turn still deserializes to the original text.
  std::unique_ptr<ReliableTopicMessage> back = service_.toObject<ReliableTopicMessage>(item);
  ASSERT_TRUE(back);
  EXPECT_EQ(message.getPublishTime(), back->getPublishTime());
  EXPECT_EQ(nullptr, back->getPublisherAddress());
  EXPECT_EQ(payloadBytes, *back->getPayload().toByteArray());
  EXPECT_EQ("hi", *service_.toObject<std::string>(back->getPayload()));
}

TEST_F(ReliableTopicMessageTest, AMemberMessageCarriesItsAddressAndAnEmptyPayloadIsMinusOne) {
  // As a member writes it: the address in its identified form (port, type, host), no payload.
  BytesBuilder b = head(1234);
  b.i32(-2).i8(1).i32(0).i32(1).i32(5701).i8(4).i32(9).text("127.0.0.1").i32(-1);
  std::unique_ptr<ReliableTopicMessage> message = service_.toObject<ReliableTopicMessage>(dataOf(b.bytes()));
  ASSERT_TRUE(message);
  EXPECT_EQ(1234, message->getPublishTime());
  ASSERT_NE(nullptr, message->getPublisherAddress());
  EXPECT_EQ(Address("127.0.0.1", 5701), *message->getPublisherAddress());
  EXPECT_TRUE(serialization::pimpl::SerializationService::isNullData(message->getPayload()));

  // Written again, the same bytes.
  EXPECT_EQ(b.bytes(), *service_.toData<ReliableTopicMessage>(message.get()).toByteArray());
}

// The items below are each broken at one place, and the expected exception type tells which check
// has to refuse them. Null data is not an error and gives a null pointer.
TEST_F(ReliableTopicMessageTest, NullAndMalformedItemsAreRefusedCleanly) {
  EXPECT_FALSE(service_.toObject<ReliableTopicMessage>(Data()));

  korvane::testing::StdoutCapture capture;  // the class-type checks log at SEVERE
  BytesBuilder badAddress = head(1);
  // The address slot holds type id -11, which is neither the 0 of a missing address nor the -2 of
  // an identified object.
  badAddress.i32(-11).i32(-1);
  EXPECT_THROW(service_.toObject<ReliableTopicMessage>(dataOf(badAddress.bytes())),
               exception::ClassCastException);
  BytesBuilder badItem;
  // Here the item's own type id is wrong, so it is refused before any message field matters.
  badItem.i32(0).i32(-7).i32(5);
  EXPECT_THROW(service_.toObject<ReliableTopicMessage>(dataOf(badItem.bytes())),
               exception::ClassCastException);
  BytesBuilder notIdentified = head(1);
  // The address has the right type id, -2, but its flag is 0 instead of 1, so the failure is a
  // serialization error and not a class cast.
  notIdentified.i32(-2).i8(0).i32(0).i32(1);
  EXPECT_THROW(service_.toObject<ReliableTopicMessage>(dataOf(notIdentified.bytes())),
               exception::KorvaneSerializationException);
  BytesBuilder shortItem = head(1);
  // One byte follows where 20 are announced, so the read has to fail instead of returning a short
  // payload.
  shortItem.i32(0).i32(20).i8(1);  // the payload promises 20 bytes
  EXPECT_THROW(service_.toObject<ReliableTopicMessage>(dataOf(shortItem.bytes())), exception::IOException);
  capture.text();
}

TEST(MessageImplTest, HandsItsObjectOverOnceAndKeepsTheTopicName) {
  std::unique_ptr<Member> member(new Member(Address("10.0.0.1", 5701)));
  MessageImpl<std::string> message("topic", std::unique_ptr<std::string>(new std::string("x")), 77,
                                   std::move(member));
  ASSERT_NE(nullptr, message.getMessageObject());
  EXPECT_EQ("x", *message.getMessageObject());
  EXPECT_EQ(77, message.getPublishTime());
  ASSERT_NE(nullptr, message.getPublishingMember());
  EXPECT_EQ(Address("10.0.0.1", 5701), message.getPublishingMember()->getAddress());
  EXPECT_EQ("topic", message.getSource());
  EXPECT_EQ("topic", message.getName());

  // Ownership passes to the caller here; afterwards the message has no object left, and a second
  // release gives null instead of failing.
  std::unique_ptr<std::string> released = message.releaseMessageObject();
  ASSERT_TRUE(released);
  EXPECT_EQ("x", *released);
  EXPECT_FALSE(message.releaseMessageObject());
  EXPECT_EQ(nullptr, message.getMessageObject());

  // Both the object and the publishing member may be null, and the getters then return null.
  MessageImpl<int> fromClient("t", std::unique_ptr<int>(), 1, std::unique_ptr<Member>());
  EXPECT_EQ(nullptr, fromClient.getPublishingMember());
  EXPECT_EQ(nullptr, fromClient.getMessageObject());
}

}  // namespace
}  // namespace reliable
}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane
