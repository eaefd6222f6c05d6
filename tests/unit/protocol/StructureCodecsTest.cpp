// Structure codecs: addresses, members, entry views and distributed-object infos inside client messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "korvane/client/protocol/codec/AddressCodec.h"
#include "korvane/client/protocol/codec/DataEntryViewCodec.h"
#include "korvane/client/protocol/codec/DistributedObjectInfoCodec.h"
#include "korvane/client/protocol/codec/MemberCodec.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {
namespace {

using serialization::pimpl::Data;
using testing::blobOf;
using testing::FrameBytes;
using testing::frameOf;

// Checks the byte layout of the structures carried inside client messages, in both directions. A
// value is encoded into a real message and its payload compared with bytes written by hand, then a
// handmade frame is decoded and the fields, and in places the final read index, are compared. The
// 22-byte frame header is cut off before payloads are compared, since its contents differ between
// the two sides. The size calculations are checked too, because the encoding helper allocates its
// message from them.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// The payload bytes a structure writes.
template <typename T>
Bytes encoded(const T& value) {
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(
      ClientMessage::FRAME_HEADER_SIZE + ClientMessage::calculateDataSize(value));
  message->set(value);
  // Must come after the value is written: frameOf copies up to the frame length, so the length has
  // to cover the payload by then.
  message->updateFrameLength();
  const Bytes frame = frameOf(*message);
  return Bytes(frame.begin() + ClientMessage::FRAME_HEADER_SIZE, frame.end());
}

TEST(StructureCodecsTest, AddressIsHostThenPort) {
  const Address address("127.0.0.1", 5701);
  // The length prefix takes 4 bytes, the host 9 and the port 4.
  EXPECT_EQ(17, AddressCodec::calculateDataSize(address));
  // Integers go out with the low byte first: 5701 is 0x1645, hence 0x45, 0x16, 0, 0.
  const Bytes expected = {9, 0, 0, 0, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0x45, 0x16, 0, 0};
  EXPECT_EQ(expected, encoded(address));
  std::unique_ptr<ClientMessage> message = FrameBytes(200).raw(expected).message();
  EXPECT_EQ(address, AddressCodec::decode(*message));
  // 22 header bytes plus 17 for the address, so decoding stops exactly at the end of the
  // structure.
  EXPECT_EQ(39, ClientMessageTestPeer::index(*message));
}

TEST(StructureCodecsTest, MemberWithoutAttributes) {
  const Member member(Address("h", 1), "uuid-1", true, std::map<std::string, std::string>());
  const Bytes expected = FrameBytes(0).address("h", 1).string("uuid-1").u8(1).int32(0).bytes();
  EXPECT_EQ(Bytes(expected.begin() + 22, expected.end()), encoded(member));
  // The address takes 9 bytes, the uuid 10, the lite flag 1 and the attribute count 4, giving 24.
  // The count is written even when there are no attributes.
  EXPECT_EQ(static_cast<int32_t>(expected.size()) - 22, MemberCodec::calculateDataSize(member));
  std::unique_ptr<ClientMessage> message = FrameBytes::toMessage(expected);
  const Member decoded = MemberCodec::decode(*message);
  EXPECT_EQ(Address("h", 1), decoded.getAddress());
  EXPECT_EQ("uuid-1", decoded.getUuid());
  EXPECT_TRUE(decoded.isLiteMember());
  EXPECT_TRUE(decoded.getAttributes().empty());
}

TEST(StructureCodecsTest, MemberAttributesGoOutInKeyOrderAndARepeatedKeyKeepsTheLaterValue) {
  // A member built from an address alone goes out with an empty uuid and a lite flag of 0. The
  // attributes are set as b then a, so the expected bytes show that key order decides, not the
  // order of insertion.
  Member member(Address("h", 1));
  member.setAttribute("b", "2");
  member.setAttribute("a", "1");
  const Bytes ordered = FrameBytes(0)
                            .address("h", 1)
                            .string("")
                            .u8(0)
                            .int32(2)
                            .string("a")
                            .string("1")
                            .string("b")
                            .string("2")
                            .bytes();
  EXPECT_EQ(Bytes(ordered.begin() + 22, ordered.end()), encoded(member));
  // The lite flag is sent as 2 to show that a nonzero byte other than 1 also reads as true. The
  // count of 2 covers pairs with the same key, which leave a single attribute after decoding.
  std::unique_ptr<ClientMessage> message = FrameBytes(200)
                                               .address("h", 1)
                                               .string("u")
                                               .u8(2)
                                               .int32(2)
                                               .string("k")
                                               .string("first")
                                               .string("k")
                                               .string("later")
                                               .message();
  const Member decoded = MemberCodec::decode(*message);
  ASSERT_EQ(1u, decoded.getAttributes().size());
  EXPECT_EQ("later", *decoded.getAttribute("k"));
  EXPECT_TRUE(decoded.isLiteMember());
}

// The decoder reads the pairs straight into the map: whatever order they come in, the map is ordered by key.
TEST(StructureCodecsTest, MemberAttributesInAnyOrderDecodeOrderedByKey) {
  struct Case {
    const char* what;
    // A vector of pairs, since a map could hold neither an arbitrary order nor a repeated key.
    std::vector<std::pair<std::string, std::string> > sent;
    std::map<std::string, std::string> decoded;
  };
  const Case cases[] = {
      {"ascending", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"descending", {{"c", "3"}, {"b", "2"}, {"a", "1"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"mixed, a repeat after a greater key",
       {{"b", "2"}, {"a", "1"}, {"c", "3"}, {"a", "again"}},
       {{"a", "again"}, {"b", "2"}, {"c", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBytes frame(200);
    // The count is the number of pairs sent, repeats included: the mixed case announces 4 although
    // 3 attributes remain.
    frame.address("h", 1).string("u").u8(0).int32(static_cast<int32_t>(c.sent.size()));
    for (const auto& attribute : c.sent) {
      frame.string(attribute.first).string(attribute.second);
    }
    std::unique_ptr<ClientMessage> message = frame.message();
    const Member decoded = MemberCodec::decode(*message);
    EXPECT_EQ(c.decoded, decoded.getAttributes());
    // The index must reach the end of the frame, which shows that the repeated pair was consumed
    // too and would not be taken for the next field.
    EXPECT_EQ(static_cast<int32_t>(frame.bytes().size()), ClientMessageTestPeer::index(*message));
  }
}

TEST(StructureCodecsTest, EntryViewOfTwelveByteBlobs) {
  // Nearly every number is distinct and the two blobs start at different bytes, so swapped fields
  // would show up; -1 also checks that a negative value survives.
  const map::DataEntryView view(dataOf(blobOf(12)), dataOf(blobOf(12, 100)), 1, 2, -1, 4, 5, 6, 7, 8, 9, 10);
  // Each blob takes 4 bytes of count and 12 of content, and the ten 64-bit numbers take 80: 2 * 16
  // + 80 = 112.
  EXPECT_EQ(112, DataEntryViewCodec::calculateDataSize(view));
  const Bytes expected = FrameBytes(0)
                             .blob(blobOf(12))
                             .blob(blobOf(12, 100))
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
                             .bytes();
  EXPECT_EQ(Bytes(expected.begin() + 22, expected.end()), encoded(view));
  std::unique_ptr<ClientMessage> message = FrameBytes::toMessage(expected);
  const map::DataEntryView decoded = DataEntryViewCodec::decode(*message);
  EXPECT_EQ(blobOf(12), *decoded.getKey().toByteArray());
  EXPECT_EQ(blobOf(12, 100), *decoded.getValue().toByteArray());
  EXPECT_EQ(1, decoded.getCost());
  EXPECT_EQ(2, decoded.getCreationTime());
  EXPECT_EQ(-1, decoded.getExpirationTime());
  EXPECT_EQ(4, decoded.getHits());
  EXPECT_EQ(5, decoded.getLastAccessTime());
  EXPECT_EQ(6, decoded.getLastStoredTime());
  EXPECT_EQ(7, decoded.getLastUpdateTime());
  EXPECT_EQ(8, decoded.getVersion());
  EXPECT_EQ(9, decoded.getEvictionCriteriaNumber());
  EXPECT_EQ(10, decoded.getTtl());
}

TEST(StructureCodecsTest, EntryViewTakesTheBlobsOver) {
  Data key = dataOf(blobOf(8));
  Data value = dataOf(blobOf(9));
  const map::DataEntryView view(std::move(key), std::move(value), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // The view was built from moved blobs, so the sources must be left without a byte array; a copy
  // would have kept them filled.
  EXPECT_EQ(nullptr, key.toByteArray());
  EXPECT_EQ(nullptr, value.toByteArray());
  // The blobs have different sizes, 8 and 9, so this also tells the value from the key.
  EXPECT_EQ(9u, view.getValue().totalSize());
}

TEST(StructureCodecsTest, DistributedObjectInfoIsServiceNameFirst) {
  std::unique_ptr<ClientMessage> message =
      FrameBytes(110).string("kv:impl:mapService").string("ab").message();
  const client::impl::DistributedObjectInfo info = DistributedObjectInfoCodec::decode(*message);
  EXPECT_EQ("kv:impl:mapService", info.getServiceName());
  EXPECT_EQ("ab", info.getName());
  const Bytes frame = frameOf(*message);
  // Encoding the decoded info must give back the payload it was read from, which ties both
  // directions to the same field order.
  EXPECT_EQ(Bytes(frame.begin() + 22, frame.end()), encoded(info));
  // Each string is counted as a 4-byte length plus its characters, 18 for the service name and 2
  // for the object name, 28 in total.
  EXPECT_EQ(4 + 18 + 4 + 2, DistributedObjectInfoCodec::calculateDataSize(info));
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
