// The generated server-side codecs against the protocol's worked examples.
#include <gtest/gtest.h>

#include "member/codec/MemberCodecs.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {
namespace {

// Encodes messages with the codecs and compares sizes and single bytes with fixed examples, then
// checks the codec table and the decoding side. The expected sizes are sums: a header of 22 bytes,
// 4 bytes of length before each string or blob, and the plain fields. Numbers are written with the
// lowest byte first. This helper gives the bytes of a whole frame, while the later tests encode
// only the payload through a PayloadWriter.
template <typename M>
Bytes frameOf(const M& m) {
  return Frame::of(m, 0).toBytes();
}

TEST(MemberCodecsTest, AuthenticationOfDevWithoutPrincipalIsFiftyTwoBytes) {
  codec::ClientAuthenticationRequest r;
  r.username = "dev";
  r.password = "12345678";
  r.isOwnerConnection = true;
  r.clientType = "CPP";
  r.serializationVersion = 1;
  Bytes b = frameOf(r);
  // 22 for the header, 7 for "dev", 12 for the password, 1 for each absent uuid, 1 for the owner
  // flag, 7 for "CPP" and 1 for the serialization version make 52.
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[6], 0x02);
  // uuid and owner uuid absent: one byte 1 each, after "dev" and the password.
  EXPECT_EQ(b[22 + 7 + 12], 1);
  EXPECT_EQ(b[22 + 7 + 12 + 1], 1);
  r.uuid = std::string(36, 'a');
  r.ownerUuid = std::string(36, 'b');
  // Each uuid gives up its single absent byte for a presence byte, 4 bytes of length and 36
  // characters: 52 - 2 + 82 = 132.
  EXPECT_EQ(frameOf(r).size(), 52u - 2 + 2 * (5 + 36));
}

TEST(MemberCodecsTest, ClientRequestsHaveTheDocumentedSizes) {
  EXPECT_EQ(frameOf(codec::ClientPingRequest()).size(), 22u);
  EXPECT_EQ(frameOf(codec::ClientGetPartitionsRequest()).size(), 22u);
  codec::ClientAddMembershipListenerRequest listen;
  Bytes b = frameOf(listen);
  ASSERT_EQ(b.size(), 23u);
  EXPECT_EQ(b[22], 0);
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "a";
  destroy.serviceName = "kv:impl:mapService";
  // 22 for the header, 4 + 1 for the name and 4 + 18 for the service name.
  EXPECT_EQ(frameOf(destroy).size(), 49u);
}

TEST(MemberCodecsTest, MapPutMatchesTheWorkedExample) {
  codec::MapPutRequest r;
  r.name = "m";
  r.key = Bytes(12, 0xAB);
  r.value = Bytes(12, 0xCD);
  r.threadId = 1;
  r.ttl = 0;
  Bytes b = frameOf(r);
  // 22 for the header, 5 for the name, 16 each for key and value, and 8 each for thread id and
  // ttl. The thread id therefore starts at 22 + 5 + 16 + 16 = 59, as checked below.
  ASSERT_EQ(b.size(), 75u);
  EXPECT_EQ(b[0], 75);
  EXPECT_EQ(b[6], 0x01);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 27), (Bytes{1, 0, 0, 0, 0x6d}));
  EXPECT_EQ(Bytes(b.begin() + 27, b.begin() + 31), (Bytes{12, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 59, b.begin() + 67), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  codec::MapIsLockedRequest locked;
  locked.name = "m";
  locked.key = Bytes(12, 0);
  EXPECT_EQ(frameOf(locked).size(), 43u);
}

TEST(MemberCodecsTest, TableKnowsRetryAndListeners) {
  const codec::CodecInfo* ping = codec::findCodec(0x000F);
  ASSERT_NE(ping, nullptr);
  EXPECT_TRUE(ping->retryable);
  EXPECT_EQ(ping->responseType, 100);
  const codec::CodecInfo* listen = codec::findCodec(0x0004);
  ASSERT_NE(listen, nullptr);
  ASSERT_EQ(listen->eventCount, 3u);
  EXPECT_EQ(listen->events[0], 200);
  EXPECT_EQ(listen->events[2], 202);
  // A put changes data and is not marked as retryable, while a ping is. An unknown type gives a
  // null pointer, so callers must check the result before using it.
  EXPECT_FALSE(codec::findCodec(0x0101)->retryable);
  EXPECT_EQ(codec::findCodec(0xFFFF), nullptr);
}

TEST(MemberCodecsTest, RequestFieldsGiveNameAndKeyAndRefuseLeftovers) {
  codec::MapGetRequest r;
  r.name = "m";
  r.key = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF9, 0, 0, 0, 1};
  PayloadWriter w;
  r.encode(w);
  codec::RequestFields fields;
  ASSERT_TRUE(codec::decodeRequestFields(codec::MapGetRequest::kType, w.bytes(), &fields));
  EXPECT_EQ(*fields.name, "m");
  EXPECT_EQ(*fields.key, r.key);
  // The payload has to fit its layout exactly: one byte too many throws just as one byte too few
  // does. An unknown type, by contrast, returns false and does not throw.
  Bytes longer = w.bytes();
  longer.push_back(0);
  EXPECT_THROW(codec::decodeRequestFields(codec::MapGetRequest::kType, longer, &fields), MalformedFrame);
  Bytes shorter(w.bytes().begin(), w.bytes().end() - 1);
  EXPECT_THROW(codec::decodeRequestFields(codec::MapGetRequest::kType, shorter, &fields), MalformedFrame);
  EXPECT_FALSE(codec::decodeRequestFields(0xFFFF, {}, &fields));
}

TEST(MemberCodecsTest, ResponsesAndEventsRoundTrip) {
  codec::PartitionsResponse empty;
  PayloadWriter w;
  empty.encode(w);
  // An empty table is still four bytes long, a count of zero.
  EXPECT_EQ(w.bytes(), (Bytes{0, 0, 0, 0}));

  codec::MemberAttributeChangeEvent e;
  e.uuid = "u";
  e.key = "k";
  e.operationType = 2;
  PayloadWriter we;
  e.encode(we);
  PayloadReader in(we.bytes().data(), we.bytes().size());
  codec::MemberAttributeChangeEvent back = codec::MemberAttributeChangeEvent::decode(in);
  // The value was never set, so it must come back as absent and not as an empty string. Nothing
  // left in the reader shows that decoding took exactly what encoding wrote.
  EXPECT_FALSE(back.value);
  EXPECT_EQ(back.operationType, 2);
  EXPECT_EQ(in.remaining(), 0u);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
