// The generated client-level codecs (and samples of other families): golden request frames, reply decoding,
// listener codec objects and event dispatch.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/ClientTypes.h"
#include "korvane/client/protocol/codec/ClientCodecs.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapGetEntryViewCodec.h"
#include "korvane/client/protocol/codec/MapPutCodec.h"
#include "korvane/client/protocol/codec/MapRemoveEntryListenerCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadManyCodec.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/util/ILogger.h"
#include "unit/protocol/FrameBytes.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {
namespace {

using serialization::pimpl::Data;
using testing::blobOf;
using testing::FrameBytes;
using testing::frameOf;

// Data takes ownership of a byte vector, so the caller's bytes are copied to the heap first and
// the argument stays usable for comparison.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// Expected image of a request that has no payload. Callers pass 22 as the length, the size of the
// header alone.
Bytes header(uint16_t type, int32_t length) { return FrameBytes(type).bytes(length); }

TEST(ClientCodecsTest, PingIsABareRetryableHeader) {
  std::unique_ptr<ClientMessage> request = ClientPingCodec::RequestParameters::encode();
  EXPECT_EQ(header(0x000F, 22), frameOf(*request));
  EXPECT_TRUE(request->isRetryable());
  EXPECT_EQ(0xC0, request->getFlags());
  // With no parameters to add, the computed size equals the length of the encoded frame.
  EXPECT_EQ(22, ClientPingCodec::RequestParameters::calculateDataSize());
}

TEST(ClientCodecsTest, GetPartitionsIsABareHeaderNotRetryable) {
  std::unique_ptr<ClientMessage> request = ClientGetPartitionsCodec::RequestParameters::encode();
  EXPECT_EQ(header(0x0008, 22), frameOf(*request));
  EXPECT_FALSE(request->isRetryable());
}

TEST(ClientCodecsTest, DestroyProxyWritesTheNameFirst) {
  std::unique_ptr<ClientMessage> request =
      ClientDestroyProxyCodec::RequestParameters::encode("m", "kv:impl:mapService");
  // A string takes four length bytes plus its characters: 22 for the header, 4 + 1 for "m" and 4 +
  // 18 for the service name give 49.
  EXPECT_EQ(49, request->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0006).string("m").string("kv:impl:mapService").bytes(), frameOf(*request));
  EXPECT_FALSE(request->isRetryable());
}

// The flag given to encode travels as one byte after the header, so the frame grows from 22 to 23
// bytes.
TEST(ClientCodecsTest, MembershipRequestIsTheHeaderAndOneFalseByte) {
  std::unique_ptr<ClientMessage> request = ClientAddMembershipListenerCodec::RequestParameters::encode(false);
  EXPECT_EQ(FrameBytes(0x0004).u8(0).bytes(), frameOf(*request));
  EXPECT_EQ(23, request->getFrameLength());
}

TEST(ClientCodecsTest, FirstAuthenticationHasTwoAbsentUuids) {
  const std::string password = "dev-pass";
  std::unique_ptr<ClientMessage> request = ClientAuthenticationCodec::RequestParameters::encode(
      "dev", password, nullptr, nullptr, true, ClientTypes::CPP, 1);
  // The sum is 22 for the header, 7 and 12 for the first two strings, one byte for each absent
  // uuid, one for the boolean, 7 for "CPP" and one for the version: 52.
  EXPECT_EQ(52, request->getFrameLength());
  // The three consecutive u8(1) mean different things: the first two say that a uuid is absent,
  // the third is the true passed to encode.
  EXPECT_EQ(FrameBytes(0x0002).string("dev").string(password).u8(1).u8(1).u8(1).string("CPP").u8(1).bytes(),
            frameOf(*request));
  EXPECT_TRUE(request->isRetryable());
}

TEST(ClientCodecsTest, LaterAuthenticationCarriesThePrincipal) {
  const std::string uuid(36, 'u');
  const std::string owner(36, 'o');
  std::unique_ptr<ClientMessage> request = ClientAuthenticationCodec::RequestParameters::encode(
      "dev", "dev-pass", &uuid, &owner, false, ClientTypes::CPP, 1);
  // Each uuid now takes a zero flag byte, four length bytes and 36 characters, 41 in place of the
  // single absent byte: 52 - 2 + 82 = 132.
  EXPECT_EQ(52 - 2 + 2 * (5 + 36), request->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0002)
                .string("dev")
                .string("dev-pass")
                .nullString(&uuid)
                .nullString(&owner)
                .u8(0)
                .string("CPP")
                .u8(1)
                .bytes(),
            frameOf(*request));
}

// The credentials blob takes the place of the two leading strings; everything after it has the
// same layout as in the plain authentication request.
TEST(ClientCodecsTest, CustomAuthenticationSendsTheCredentialsBlob) {
  const Data credentials = dataOf(blobOf(12));
  std::unique_ptr<ClientMessage> request = ClientAuthenticationCustomCodec::RequestParameters::encode(
      credentials, nullptr, nullptr, true, ClientTypes::CPP, 1);
  EXPECT_EQ(FrameBytes(0x0003).blob(blobOf(12)).u8(1).u8(1).u8(1).string("CPP").u8(1).bytes(),
            frameOf(*request));
  // The 12-byte blob carries a four-byte length, hence 16. With the three flag bytes, the seven
  // bytes of "CPP" and the version the frame comes to 49.
  EXPECT_EQ(22 + 16 + 1 + 1 + 1 + 7 + 1, request->getFrameLength());
}

TEST(ClientCodecsTest, AReplyOfAnotherTypeIsUnexpected) {
  // The same message serves both decoders below, which works only because a decoder that rejects
  // the type leaves the read position alone.
  std::unique_ptr<ClientMessage> error = FrameBytes(109).int32(1).message();
  try {
    ClientPingCodec::ResponseParameters::decode(*error);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("ClientPingCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(109, e.getReceivedType());
    EXPECT_EQ(100, e.getExpectedType());
    EXPECT_STREQ(
        "[ExceptionMessage {} at ClientPingCodec::ResponseParameters::decode] Expected type:100, but message type "
        "is:109",
        e.what());
  }
  // The index still stands at 22, the first byte after the header. The type is checked before any
  // payload is read, so the frame can still be decoded by whoever expects type 109.
  EXPECT_EQ(22, ClientMessageTestPeer::index(*error));
  try {
    ClientAuthenticationCodec::ResponseParameters::decode(*error);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("ClientAuthenticationCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(107, e.getExpectedType());
  }
}

TEST(ClientCodecsTest, DecodesAnAuthenticationReply) {
  // Optional fields start with a byte that is 1 when the value is absent and 0 when it follows.
  // Here the address and the owner uuid are present and the client uuid is not.
  std::unique_ptr<ClientMessage> reply = FrameBytes(107)
                                             .u8(0)
                                             .u8(0)
                                             .address("127.0.0.1", 5701)
                                             .nullString(nullptr)
                                             .u8(0)
                                             .string("owner")
                                             .u8(1)
                                             .message();
  ClientAuthenticationCodec::ResponseParameters result =
      ClientAuthenticationCodec::ResponseParameters::decode(*reply);
  EXPECT_EQ(0, result.status);
  ASSERT_TRUE(result.address);
  EXPECT_EQ(Address("127.0.0.1", 5701), *result.address);
  EXPECT_FALSE(result.uuid);
  ASSERT_TRUE(result.ownerUuid);
  EXPECT_EQ("owner", *result.ownerUuid);
  EXPECT_EQ(1, result.serializationVersion);

  // Copies own their optional values.
  std::unique_ptr<ClientAuthenticationCodec::ResponseParameters> copy(
      new ClientAuthenticationCodec::ResponseParameters(result));
  // The change is made through the source's pointer. If the copy had shared the string instead of
  // cloning it, "changed" would show up there as well.
  result.ownerUuid->assign("changed");
  EXPECT_EQ("owner", *copy->ownerUuid);
  EXPECT_EQ(Address("127.0.0.1", 5701), *copy->address);
}

// An absent address occupies its flag byte alone, so the uuid's flag comes directly after it.
// Reading address fields regardless would misplace everything that follows.
TEST(ClientCodecsTest, AnAbsentAddressIsFollowedByTheStrings) {
  const std::string uuid = "client-1";
  std::unique_ptr<ClientMessage> reply =
      FrameBytes(107).u8(0).u8(1).nullString(&uuid).nullString(nullptr).u8(1).message();
  ClientAuthenticationCustomCodec::ResponseParameters result =
      ClientAuthenticationCustomCodec::ResponseParameters::decode(*reply);
  EXPECT_FALSE(result.address);
  ASSERT_TRUE(result.uuid);
  EXPECT_EQ("client-1", *result.uuid);
}

TEST(ClientCodecsTest, DecodesThePartitionTableInOrder) {
  // A count of zero is a valid table and yields an empty list, not an error.
  std::unique_ptr<ClientMessage> empty = FrameBytes(108).int32(0).message();
  EXPECT_TRUE(ClientGetPartitionsCodec::ResponseParameters::decode(*empty).partitions.empty());

  std::unique_ptr<ClientMessage> reply = FrameBytes(108)
                                             .int32(2)
                                             .address("10.0.0.2", 5702)
                                             .int32(2)
                                             .int32(0)
                                             .int32(2)
                                             .address("10.0.0.1", 5701)
                                             .int32(1)
                                             .int32(1)
                                             .message();
  ClientGetPartitionsCodec::ResponseParameters table =
      ClientGetPartitionsCodec::ResponseParameters::decode(*reply);
  ASSERT_EQ(2u, table.partitions.size());
  EXPECT_EQ(Address("10.0.0.2", 5702), table.partitions[0].first);
  EXPECT_EQ((std::vector<int32_t>{0, 2}), table.partitions[0].second);
  EXPECT_EQ(Address("10.0.0.1", 5701), table.partitions[1].first);
  EXPECT_EQ((std::vector<int32_t>{1}), table.partitions[1].second);
}

// The decoder stops after the last field it knows. The nine bytes behind the string, an int64 and
// one more byte, neither fail the decoding nor alter the response.
TEST(ClientCodecsTest, TrailingBytesOfANewerMemberAreIgnored) {
  std::unique_ptr<ClientMessage> reply = FrameBytes(104).string("registration").int64(99).u8(3).message();
  EXPECT_EQ("registration", ClientAddMembershipListenerCodec::ResponseParameters::decode(*reply).response);
}

TEST(ClientCodecsTest, ARegistrationReplyCutShortIsRefused) {
  // The string claims 12 characters but only three follow, so decoding must throw instead of
  // returning a shortened id.
  std::unique_ptr<ClientMessage> reply = FrameBytes(104).int32(12).raw(Bytes(3, 'x')).message();
  EXPECT_THROW(ClientAddMembershipListenerCodec::ResponseParameters::decode(*reply), exception::IOException);
}

// Turns each callback into one line of text, so a single vector comparison checks which operation
// ran, with which arguments and in which order.
class RecordingMembershipHandler : public ClientAddMembershipListenerCodec::AbstractEventHandler {
 public:
  void handleMember(const Member& member, const int32_t& eventType) override {
    calls.push_back("member " + member.getUuid() + " " + std::to_string(eventType));
  }
  void handleMemberList(const std::vector<Member>& members) override {
    std::string text = "list";
    for (const Member& member : members) {
      text += " " + member.getUuid();
    }
    calls.push_back(text);
  }
  void handleMemberAttributeChange(const std::string& uuid, const std::string& key,
                                   const int32_t& operationType,
                                   std::unique_ptr<std::string> value) override {
    calls.push_back("attribute " + uuid + " " + key + " " + std::to_string(operationType) + " " +
                    (value ? *value : std::string("<none>")));
  }

  std::vector<std::string> calls;
};

// Appends one encoded member: address, uuid, a false byte and a zero count, so that no attributes
// follow. The frame is returned so that event fields can be chained on.
FrameBytes& member(FrameBytes& frame, const std::string& uuid) {
  return frame.address("127.0.0.1", 5701).string(uuid).u8(0).int32(0);
}

// The message type selects the operation: 200 is a single member with its event type, 201 a
// counted list of members, and 202 an attribute change.
TEST(ClientCodecsTest, MembershipEventsReachTheirOperations) {
  RecordingMembershipHandler handler;
  FrameBytes added(200, 3, 0xC1);
  member(added, "m1").int32(1);
  handler.handle(added.message());
  FrameBytes list(201, 3, 0xC1);
  list.int32(2);
  member(list, "m1");
  member(list, "m2");
  handler.handle(list.message());
  // The last byte is the flag of the optional value; 1 makes the handler receive a null pointer.
  // The next event uses the same type with a value present.
  handler.handle(FrameBytes(202, 3, 0xC1).string("m2").string("k").int32(2).u8(1).message());
  const std::string value = "v";
  handler.handle(FrameBytes(202, 3, 0xC1).string("m2").string("k").int32(1).nullString(&value).message());
  EXPECT_EQ((std::vector<std::string>{"member m1 1", "list m1 m2", "attribute m2 k 2 <none>",
                                      "attribute m2 k 1 v"}),
            handler.calls);
}

// Type 203 is a valid entry event for the map listener further down, but each handler dispatches
// only the types of its own codec. Here it must cause a warning and neither an exception nor a
// callback.
TEST(ClientCodecsTest, AnUnknownEventIsLoggedAndDropped) {
  RecordingMembershipHandler handler;
  // The capture has to be in place before handle runs, because the warning goes to standard
  // output.
  korvane::testing::StdoutCapture capture;
  handler.handle(FrameBytes(203, 3, 0xC1).message());
  const std::string out = capture.text();
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_NE(std::string::npos, out.find(" WARNING: ")) << out;
  EXPECT_NE(
      std::string::npos,
      out.find("[ClientAddMembershipListenerCodec::AbstractEventHandler::handle] Unknown message type (203) "
               "received on event handler."))
      << out;
}

TEST(ClientCodecsTest, AListenerCodecEncodesItsStoredArgumentsEveryTime) {
  ClientAddMembershipListenerCodec codec(false);
  // Every call builds a new message from the arguments given to the constructor, so one codec
  // object can register again and again with identical frames.
  std::unique_ptr<ClientMessage> first = codec.encodeRequest();
  std::unique_ptr<ClientMessage> second = codec.encodeRequest();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(frameOf(*first), frameOf(*second));
  std::unique_ptr<ClientMessage> reply = FrameBytes(104).string("id-1").message();
  // Callers that hold only the interface get the registration id as a plain string, without
  // knowing the response type of the concrete codec.
  const IAddListenerCodec& asInterface = codec;
  EXPECT_EQ("id-1", asInterface.decodeResponse(*reply));
}

TEST(ClientCodecsTest, EntryListenerCodecOfTheMapFamily) {
  MapAddEntryListenerCodec codec("m", true, 255, false);
  EXPECT_EQ(FrameBytes(0x011c).string("m").u8(1).int32(255).u8(0).bytes(), frameOf(*codec.encodeRequest()));
  // The parts are 22 for the header, 5 for "m", 1 for the first flag, 4 for the 255 and 1 for the
  // last flag, 33 together.
  EXPECT_EQ(33, codec.encodeRequest()->getFrameLength());
  // A reply of type 101 holds a boolean, whereas adding a listener is answered by type 104 with a
  // string. The error has to name both types and the map codec's own decoder.
  std::unique_ptr<ClientMessage> wrongReply = FrameBytes(101).u8(1).message();
  try {
    codec.decodeResponse(*wrongReply);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("MapAddEntryListenerCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(101, e.getReceivedType());
    EXPECT_EQ(104, e.getExpectedType());
  }
}

// Receives ownership of the four blobs and keeps the value beyond the callback, so a test can
// inspect it after the message has been handled.
class RecordingEntryHandler : public MapAddEntryListenerCodec::AbstractEventHandler {
 public:
  void handleEntry(std::unique_ptr<Data> key, std::unique_ptr<Data> value, std::unique_ptr<Data> oldValue,
                   std::unique_ptr<Data> mergingValue, const int32_t& eventType, const std::string& uuid,
                   const int32_t& numberOfAffectedEntries) override {
    // This has to be evaluated before the value is moved away on the next line, since a moved-from
    // unique_ptr is null and would count as absent.
    absent = !key && !value && !oldValue && !mergingValue;
    keptValue = std::move(value);
    text = std::to_string(eventType) + " " + uuid + " " + std::to_string(numberOfAffectedEntries);
  }
  bool absent = false;
  std::unique_ptr<Data> keptValue;
  std::string text;
};

TEST(ClientCodecsTest, EntryEventsHandOverTheirBlobs) {
  RecordingEntryHandler handler;
  // All four blobs are absent, each reduced to its flag byte, so the event type 16 follows
  // directly after four ones.
  handler.handle(
      FrameBytes(203, 8, 0xC1).u8(1).u8(1).u8(1).u8(1).int32(16).string("member").int32(7).message());
  EXPECT_TRUE(handler.absent);
  EXPECT_EQ("16 member 7", handler.text);
  // Only the second position is filled. This shows that a flag governs just its own blob and that
  // the bytes arrive in the value argument.
  handler.handle(FrameBytes(203, 8, 0xC1)
                     .u8(1)
                     .u8(0)
                     .blob(blobOf(12))
                     .u8(1)
                     .u8(1)
                     .int32(1)
                     .string("m")
                     .int32(1)
                     .message());
  ASSERT_TRUE(handler.keptValue);
  // The message was passed on and is gone from the test's view, so the kept blob must be readable
  // without it.
  EXPECT_EQ(blobOf(12), *handler.keptValue->toByteArray());
}

TEST(ClientCodecsTest, RemoveListenerCodecSwapsItsRegistrationId) {
  MapRemoveEntryListenerCodec codec("m", "user-id");
  EXPECT_EQ("user-id", codec.getRegistrationId());
  // The new id replaces the one from the constructor in all later requests; the map name stays as
  // it was.
  codec.setRegistrationId("member-id");
  EXPECT_EQ(FrameBytes(0x011e).string("m").string("member-id").bytes(), frameOf(*codec.encodeRequest()));
  EXPECT_TRUE(codec.encodeRequest()->isRetryable());
  std::unique_ptr<ClientMessage> reply = FrameBytes(101).u8(1).message();
  EXPECT_TRUE(codec.decodeResponse(*reply));
}

TEST(ClientCodecsTest, DataRequestsAndReplies) {
  const Data key = dataOf(blobOf(8));
  // Size and content differ from the key's, so exchanging the two blobs in the encoder would
  // change the frame.
  const Data value = dataOf(blobOf(10, 50));
  std::unique_ptr<ClientMessage> put = MapPutCodec::RequestParameters::encode("m", key, value, 5, -1);
  EXPECT_EQ(FrameBytes(0x0101).string("m").blob(blobOf(8)).blob(blobOf(10, 50)).int64(5).int64(-1).bytes(),
            frameOf(*put));
  // A lone 1 marks the optional response as absent, which decode reports as a null pointer.
  std::unique_ptr<ClientMessage> none = FrameBytes(105).u8(1).message();
  EXPECT_FALSE(MapPutCodec::ResponseParameters::decode(*none).response);

  // Behind the flag and the two blobs come ten int64 values. They are all different, so a decoder
  // that skips or swaps a field gives a wrong number: the third, -1, must arrive as the expiration
  // time and the tenth, 10, as the ttl.
  std::unique_ptr<ClientMessage> view = FrameBytes(111)
                                            .u8(0)
                                            .blob(blobOf(12))
                                            .blob(blobOf(12))
                                            .int64(1)
                                            .int64(2)
                                            .int64(-1)
                                            .int64(4)
                                            .int64(5)
                                            .int64(6)
                                            .int64(7)
                                            .int64(8)
                                            .int64(9)
                                            .int64(10)
                                            .message();
  MapGetEntryViewCodec::ResponseParameters entry = MapGetEntryViewCodec::ResponseParameters::decode(*view);
  ASSERT_TRUE(entry.response);
  EXPECT_EQ(-1, entry.response->getExpirationTime());
  EXPECT_EQ(10, entry.response->getTtl());

  // The first 2 is the read count, a field of its own; the second 2 is the number of blobs that
  // follow. The blobs have different sizes, so the last check also confirms their order.
  std::unique_ptr<ClientMessage> read =
      FrameBytes(115).int32(2).int32(2).blob(blobOf(8)).blob(blobOf(9)).message();
  RingbufferReadManyCodec::ResponseParameters items =
      RingbufferReadManyCodec::ResponseParameters::decode(*read);
  EXPECT_EQ(2, items.readCount);
  ASSERT_EQ(2u, items.items.size());
  EXPECT_EQ(9u, items.items[1].totalSize());
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
