// ClientMessage: header layout, field encodings byte for byte, fragment joining and refusal of malformed
// input.
#include "korvane/client/protocol/ClientMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/Address.h"
#include "korvane/client/Member.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/DistributedObjectInfo.h"
#include "korvane/client/map/DataEntryView.h"
#include "korvane/client/protocol/codec/StackTraceElement.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/util/ByteBuffer.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace {

using serialization::pimpl::Data;
using testing::blobOf;
using testing::FrameBytes;
using testing::frameOf;

// Data takes ownership of the vector it is given, so it gets a heap copy and the caller's bytes
// stay usable for comparison.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// The payload bytes a field writes, after the 22 header bytes.
template <typename T>
Bytes encoded(const T& value) {
  // The message is sized with calculateDataSize, so each use also checks that function against
  // set: a size that came out too small would make the write throw.
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(
      ClientMessage::FRAME_HEADER_SIZE + ClientMessage::calculateDataSize(value));
  message->set(value);
  message->updateFrameLength();
  const Bytes frame = frameOf(*message);
  return Bytes(frame.begin() + ClientMessage::FRAME_HEADER_SIZE, frame.end());
}

// Only the type is set here, so the rest shows what createForEncode fills in: flags 0xC0 for a
// whole message, correlation id 0, partition id -1 as four 0xFF bytes, and data offset 22. The
// frame length is the one written by updateFrameLength.
TEST(ClientMessageTest, EncodesAnEmptyRequestAsTheBareHeader) {
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(22);
  message->setMessageType(0x000F);
  message->updateFrameLength();
  const Bytes expected = {22, 0, 0, 0, 1, 0xC0, 0x0F, 0x00, 0,    0,  0,
                          0,  0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 22, 0};
  EXPECT_EQ(expected, frameOf(*message));
  EXPECT_EQ(22, message->getFrameLength());
  EXPECT_EQ(-1, message->getPartitionId());
  EXPECT_EQ(22, message->getDataOffset());
  EXPECT_EQ(0, message->getDataSize());
}

TEST(ClientMessageTest, HeaderFieldsAreLittleEndianAtTheirOffsets) {
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(22);
  // Each value has differing bytes, so a swapped order or a shifted offset cannot pass. 271 is
  // 0x010F and is stored as 0F 01 00 00.
  message->setMessageType(0x1234);
  message->setCorrelationId(0x0102030405060708LL);
  message->setPartitionId(271);
  message->setFlags(0x81);
  const Bytes frame = frameOf(*message);
  EXPECT_EQ((Bytes{0x34, 0x12}), Bytes(frame.begin() + 6, frame.begin() + 8));
  EXPECT_EQ((Bytes{8, 7, 6, 5, 4, 3, 2, 1}), Bytes(frame.begin() + 8, frame.begin() + 16));
  EXPECT_EQ((Bytes{0x0F, 0x01, 0, 0}), Bytes(frame.begin() + 16, frame.begin() + 20));
  EXPECT_EQ(0x0102030405060708LL, message->getCorrelationId());
  EXPECT_EQ(0x81, message->getFlags());
}

// The whole-message mask has two bits. 0x80 and 0x40 each share one bit with it, so a test for a
// non-zero overlap would take every first or last fragment for a whole message.
TEST(ClientMessageTest, FlagTestRequiresEveryBitOfTheMask) {
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(22);
  message->setFlags(0x80);
  EXPECT_FALSE(message->isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE));
  message->setFlags(0x40);
  EXPECT_FALSE(message->isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE));
  message->setFlags(0xC0);
  EXPECT_TRUE(message->isFlagSet(ClientMessage::FLAG_BEGIN_FRAGMENT));
  EXPECT_TRUE(message->isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE));
  EXPECT_FALSE(message->isFlagSet(ClientMessage::FLAG_EVENT));
}

TEST(ClientMessageTest, FieldEncodingsAreByteExact) {
  const std::string abc = "abc";
  // Values passed by pointer are nullable: one byte comes first, 1 for absent with nothing after
  // it, or 0 for present followed by the value. The same string therefore takes 7 bytes by
  // reference and 8 by pointer.
  const std::string* absent = nullptr;
  EXPECT_EQ((Bytes{3, 0, 0, 0, 0x61, 0x62, 0x63}), encoded(abc));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), encoded(std::string()));
  EXPECT_EQ((Bytes{1}), encoded(absent));
  EXPECT_EQ((Bytes{0, 3, 0, 0, 0, 0x61, 0x62, 0x63}), encoded(&abc));
  EXPECT_EQ((Bytes{1}), encoded(true));
  EXPECT_EQ((Bytes{0}), encoded(false));
  // Negative numbers are stored in two's complement with the low byte first: -2 as an int16
  // becomes FE FF.
  EXPECT_EQ((Bytes{0xFE, 0xFF}), encoded(static_cast<int16_t>(-2)));
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), encoded(static_cast<int32_t>(-1)));
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0, 0, 0x80}), encoded(static_cast<int64_t>(0x8000000000000001ULL)));
  EXPECT_EQ((Bytes{2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}), encoded(std::vector<int32_t>{5, 6}));
  const Data blob = dataOf(blobOf(9));
  EXPECT_EQ((Bytes{9, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), encoded(blob));
  // A blob without a buffer writes the count 0 and nothing else.
  EXPECT_EQ((Bytes{0, 0, 0, 0}), encoded(Data()));
  // The computed sizes include the prefixes: 1 + 4 + 3 = 8 for the nullable string, 4 + 9 = 13 for
  // the blob.
  EXPECT_EQ(1, ClientMessage::calculateDataSize(absent));
  EXPECT_EQ(8, ClientMessage::calculateDataSize(&abc));
  EXPECT_EQ(13, ClientMessage::calculateDataSize(blob));
}

TEST(ClientMessageTest, ReadsWhatItWritesInOrder) {
  const std::string name = "kv";
  const Data key = dataOf(blobOf(12));
  // 200 is only the room to write in. updateFrameLength sets the length to what was written, 84
  // bytes here, and the final check on the index depends on that.
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(200);
  message->set(true);
  message->set(static_cast<uint8_t>(0xAB));
  message->set(static_cast<int8_t>(-5));
  message->set(static_cast<uint16_t>(65535));
  // This value and the next lie above the signed maximum of their width, so a read that went
  // through a signed type and kept its sign would be noticed.
  message->set(static_cast<uint32_t>(4000000000U));
  message->set(static_cast<uint64_t>(18000000000000000000ULL));
  message->set(&name);
  // A bare nullptr has no string type; the cast selects the nullable string form.
  message->set(static_cast<const std::string*>(nullptr));
  message->set(key);
  message->set(&key);
  message->set(std::vector<std::pair<Data, Data> >());
  message->updateFrameLength();
  // Reading starts from a new message made of the finished bytes, as for a reply that came in, so
  // no state of the writing side can help the reads.
  std::unique_ptr<ClientMessage> reply = FrameBytes::toMessage(frameOf(*message));
  EXPECT_TRUE(reply->get<bool>());
  EXPECT_EQ(0xAB, reply->get<uint8_t>());
  EXPECT_EQ(-5, reply->get<int8_t>());
  EXPECT_EQ(65535, reply->get<uint16_t>());
  EXPECT_EQ(4000000000U, reply->get<uint32_t>());
  EXPECT_EQ(18000000000000000000ULL, reply->get<uint64_t>());
  std::unique_ptr<std::string> present = reply->getNullable<std::string>();
  ASSERT_TRUE(present);
  EXPECT_EQ("kv", *present);
  EXPECT_FALSE(reply->getNullable<std::string>());
  EXPECT_EQ(blobOf(12), *reply->get<Data>().toByteArray());
  std::unique_ptr<Data> nullableKey = reply->getNullable<Data>();
  ASSERT_TRUE(nullableKey);
  EXPECT_EQ(blobOf(12), *nullableKey->toByteArray());
  EXPECT_TRUE((reply->getEntryArray<Data, Data>().empty()));
  // Reaching exactly the frame length shows that every read took as many bytes as its write
  // produced; an error in one field would move all later ones.
  EXPECT_EQ(reply->getFrameLength(), ClientMessageTestPeer::index(*reply));
}

// The bytes 2, 7 and 0 read as true, absent and false. An absent value takes only its marker byte,
// so the three reads end at 22 + 3 = 25.
TEST(ClientMessageTest, AnyNonZeroByteIsTrueOrAbsent) {
  std::unique_ptr<ClientMessage> message = FrameBytes(101).u8(2).u8(7).u8(0).message();
  EXPECT_TRUE(message->get<bool>());
  EXPECT_FALSE(message->getNullable<std::string>());
  EXPECT_FALSE(message->get<bool>());
  EXPECT_EQ(25, ClientMessageTestPeer::index(*message));
}

// The message fills its 40 bytes completely and the fragment brings 10 of payload, so 50 are
// needed and the capacity doubles from 40 to 80. The fragment's 22 header bytes are left out and
// the first header stays, its flags unchanged.
TEST(ClientMessageTest, AppendGrowsByDoublingAndJoinsOnlyThePayload) {
  FrameBytes complete(100, 7, 0x80);
  for (int i = 0; i < 18; ++i) {
    complete.u8(static_cast<uint8_t>(i));
  }
  std::unique_ptr<ClientMessage> message = complete.message();
  ASSERT_EQ(40, message->getFrameLength());
  FrameBytes fragment(100, 7, 0x40);
  for (int i = 0; i < 10; ++i) {
    fragment.u8(static_cast<uint8_t>(100 + i));
  }
  std::unique_ptr<ClientMessage> last = fragment.message();
  ASSERT_EQ(32, last->getFrameLength());
  message->append(last.get());
  EXPECT_EQ(80, ClientMessageTestPeer::capacity(*message));
  EXPECT_EQ(50, message->getFrameLength());
  const Bytes joined = frameOf(*message);
  EXPECT_EQ((Bytes{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}),
            Bytes(joined.begin() + 40, joined.end()));
  EXPECT_EQ(0x80, message->getFlags());
  // Appending does not move the read position, so reading still starts at the first field.
  EXPECT_EQ(22, ClientMessageTestPeer::index(*message));
}

TEST(ClientMessageTest, AppendRefusesAFragmentThatIsNotOne) {
  std::unique_ptr<ClientMessage> message = FrameBytes(100, 7, 0x80).int32(1).message();
  const Bytes badOffset = [] {
    Bytes frame = FrameBytes(100, 7, 0x40).int32(2).bytes();
    // Sets the data offset to 30 in a frame of 26 bytes, so the payload would start behind the
    // frame's end.
    frame[20] = 30;
    return frame;
  }();
  std::unique_ptr<ClientMessage> fragment = FrameBytes::toMessage(badOffset);
  EXPECT_THROW(message->append(fragment.get()), exception::IOException);
  // The length field claims 4000 bytes while 26 are there; copying by that length would read far
  // outside the fragment. Both refusals must come before anything is changed, which the length of
  // 26 afterwards confirms.
  std::unique_ptr<ClientMessage> lying = FrameBytes::toMessage(FrameBytes(100, 7, 0x40).int32(2).bytes(4000));
  EXPECT_THROW(message->append(lying.get()), exception::IOException);
  EXPECT_EQ(26, message->getFrameLength());
}

// The needed size comes first, the present capacity second. At least one doubling takes place,
// even for 40 in 40; 100 needs two, over 80 to 160. Doubling 2^30 would overflow an int32, so the
// result is held at its maximum.
TEST(ClientMessageTest, FindSuitableCapacityDoublesAtLeastOnce) {
  EXPECT_EQ(80, ClientMessage::findSuitableCapacity(41, 40));
  EXPECT_EQ(80, ClientMessage::findSuitableCapacity(40, 40));
  EXPECT_EQ(160, ClientMessage::findSuitableCapacity(100, 40));
  EXPECT_EQ(std::numeric_limits<int32_t>::max(),
            ClientMessage::findSuitableCapacity(std::numeric_limits<int32_t>::max(), 1 << 30));
}

TEST(ClientMessageTest, AnIncomingFrameTakesMemoryAsItsBytesArrive) {
  // A peer announcing 2 GiB gets nothing like it until it sends the bytes: at most the up-front buffer,
  // then in proportion to what arrived.
  const int32_t announced = std::numeric_limits<int32_t>::max();
  std::unique_ptr<ClientMessage> message = ClientMessage::create(announced);
  EXPECT_LE(ClientMessageTestPeer::allocated(*message), ClientMessage::kWholeFrameAllocation);
  // The odd 7 bytes keep the chunks from lining up with round buffer sizes, so growth also has to
  // happen in the middle of a chunk.
  Bytes chunk(1024 * 1024 + 7, 0x5A);
  int64_t filled = 0;
  while (filled < 24 * 1024 * 1024) {
    util::ByteBuffer source(chunk.data(), static_cast<uint32_t>(chunk.size()));
    // The running total tells the message where to continue, and the return value is the number of
    // bytes taken. Each chunk must be taken completely even when the buffer has to grow for it.
    filled += message->fillMessageFrom(source, static_cast<int32_t>(filled), announced);
    ASSERT_EQ(0u, source.remaining());
    const int64_t allocated = ClientMessageTestPeer::allocated(*message);
    // The lower bound says that what arrived fits in the buffer; the upper bound keeps memory in
    // proportion to the bytes received, however large the announced length is.
    ASSERT_GE(allocated, filled);
    ASSERT_LE(allocated, ClientMessage::kWholeFrameAllocation + ClientMessage::kIncomingGrowth * filled);
  }
  // The capacity is published only when the frame is complete. Until then it reads -1, and the
  // allocated size has to be asked for separately.
  EXPECT_EQ(-1, ClientMessageTestPeer::capacity(*message));
  EXPECT_EQ(0x5A, ClientMessageTestPeer::buffer(*message)[filled - 1]);
}

// Covers the smallest frame, one of odd size, and the largest that still gets its buffer up front.
// The middle one, 1048615 bytes, is filled in 11 pieces.
TEST(ClientMessageTest, AnIncomingFrameOfUpToTheWholeFrameAllocationGetsOneBuffer) {
  for (int32_t length : {22, 1024 * 1024 + 39, ClientMessage::kWholeFrameAllocation}) {
    SCOPED_TRACE(length);
    std::unique_ptr<ClientMessage> message = ClientMessage::create(length);
    const korvane::byte* first = ClientMessageTestPeer::buffer(*message);
    EXPECT_EQ(length, ClientMessageTestPeer::allocated(*message));
    int32_t filled = 0;
    while (filled < length) {
      int32_t room = 0;
      korvane::byte* space = message->incomingSpace(filled, length, &room);
      // The space has to continue in the very same buffer: up to this length the frame is neither
      // moved nor copied while it arrives, and the room offered is all that is missing.
      ASSERT_EQ(first + filled, space);
      ASSERT_EQ(length - filled, room);
      const int32_t piece = std::min(room, 100000);
      std::memset(space, 0x11, static_cast<size_t>(piece));
      filled += piece;
      // Reports the new total after the bytes are in place. The call that reaches the full length
      // makes the message readable, with the capacity set and the index at 22.
      message->incomingFilled(filled, length);
    }
    EXPECT_EQ(first, ClientMessageTestPeer::buffer(*message));
    EXPECT_EQ(length, ClientMessageTestPeer::capacity(*message));
    EXPECT_EQ(22, ClientMessageTestPeer::index(*message));
  }
}

TEST(ClientMessageTest, IncomingSpaceOnlyWithinTheFrame) {
  std::unique_ptr<ClientMessage> message = ClientMessage::create(40);
  int32_t room = 0;
  // At 40 of 40 no byte is missing, so there is no space to hand out; a negative position would
  // lie before the buffer.
  EXPECT_THROW(message->incomingSpace(40, 40, &room), exception::IllegalStateException);
  EXPECT_THROW(message->incomingSpace(-1, 40, &room), exception::IllegalStateException);
  std::unique_ptr<ClientMessage> request = ClientMessage::createForEncode(40);
  ClientMessage view;
  // The view only borrows the request's bytes, and incoming data may not be written into a buffer
  // the message does not own. The request must outlive the view.
  view.wrapForDecode(const_cast<korvane::byte*>(ClientMessageTestPeer::buffer(*request)), 40, false);
  EXPECT_THROW(view.incomingSpace(0, 40, &room), exception::IllegalStateException);
}

TEST(ClientMessageTest, FillCompletesTheFrameForReading) {
  const Bytes frame = FrameBytes(102).int32(77).bytes();
  std::unique_ptr<ClientMessage> message = ClientMessage::create(static_cast<int32_t>(frame.size()));
  Bytes copy = frame;
  // The 26-byte frame is followed by 14 foreign bytes. The second fill is offered 30 bytes and may
  // take only the 16 still missing; the rest must stay in the source for the next frame.
  copy.resize(40);  // the next frame's first bytes
  util::ByteBuffer first(copy.data(), 10);
  EXPECT_EQ(10, message->fillMessageFrom(first, 0, 26));
  // An index of -1 marks a message that is not yet readable; completion moves it to 22, where the
  // first field starts.
  EXPECT_EQ(-1, ClientMessageTestPeer::index(*message));
  util::ByteBuffer rest(copy.data() + 10, 30);
  EXPECT_EQ(16, message->fillMessageFrom(rest, 10, 26));
  EXPECT_EQ(14u, rest.remaining());
  EXPECT_EQ(22, ClientMessageTestPeer::index(*message));
  EXPECT_EQ(77, message->get<int32_t>());
}

// Header fields are reached at fixed offsets, so no message may exist over fewer than 22 bytes,
// whether it allocates them itself or wraps the caller's.
TEST(ClientMessageTest, SizesBelowAHeaderAreRefused) {
  EXPECT_THROW(ClientMessage::create(21), exception::IllegalArgumentException);
  EXPECT_THROW(ClientMessage::create(-5), exception::IllegalArgumentException);
  EXPECT_THROW(ClientMessage::createForEncode(0), exception::IllegalArgumentException);
  korvane::byte few[10] = {};
  ClientMessage view;
  EXPECT_THROW(view.wrapForDecode(few, 10, false), exception::IllegalArgumentException);
}

// 24 bytes leave room for 2 of payload. The refused int32 must not use up any of it, since the
// int16 still has to fit afterwards; then even one byte is too many.
TEST(ClientMessageTest, AWriteBeyondTheSizedFrameIsRefused) {
  std::unique_ptr<ClientMessage> message = ClientMessage::createForEncode(24);
  EXPECT_THROW(message->set(static_cast<int32_t>(1)), exception::IllegalStateException);
  message->set(static_cast<int16_t>(1));
  EXPECT_THROW(message->set(true), exception::IllegalStateException);
}

// read makes the one call that has to fail, so frames of quite different kinds can go through the
// same checks.
struct MalformedCase {
  const char* name;
  Bytes frame;
  std::function<void(ClientMessage&)> read;
};

// Each frame lies about what follows; every read must stop at the frame's end with IOException.
TEST(ClientMessageTest, MalformedFieldsAreRefusedWithoutOverread) {
  // Three kinds of lies are covered: a fixed-size field with too few bytes left, a length or count
  // that is negative or larger than the rest, and a composite value cut off after some of its
  // parts. Counts such as 0x7FFFFFFF also must not lead to an allocation of that size before they
  // are refused.
  const std::vector<MalformedCase> cases = {
      {"truncated int32", FrameBytes(102).u8(1).u8(2).bytes(), [](ClientMessage& m) { m.get<int32_t>(); }},
      {"truncated int64", FrameBytes(103).int32(1).bytes(), [](ClientMessage& m) { m.get<int64_t>(); }},
      {"empty bool", FrameBytes(101).bytes(), [](ClientMessage& m) { m.get<bool>(); }},
      {"string past end", FrameBytes(104).int32(5).u8('a').bytes(),
       [](ClientMessage& m) { m.get<std::string>(); }},
      {"negative string", FrameBytes(104).int32(-1).bytes(), [](ClientMessage& m) { m.get<std::string>(); }},
      {"huge string", FrameBytes(104).int32(0x7FFFFFFF).bytes(),
       [](ClientMessage& m) { m.get<std::string>(); }},
      {"blob past end", FrameBytes(105).u8(0).int32(20).raw(blobOf(8)).bytes(),
       [](ClientMessage& m) { m.getNullable<Data>(); }},
      {"negative blob", FrameBytes(105).u8(0).int32(-8).bytes(),
       [](ClientMessage& m) { m.getNullable<Data>(); }},
      {"huge list", FrameBytes(106).int32(0x7FFFFFFF).bytes(), [](ClientMessage& m) { m.getArray<Data>(); }},
      {"negative list", FrameBytes(106).int32(-1).bytes(), [](ClientMessage& m) { m.getArray<Data>(); }},
      // 3 items of at least 4 bytes cannot fit in 8 bytes.
      {"list count beyond rest", FrameBytes(106).int32(3).int32(0).int32(0).bytes(),
       [](ClientMessage& m) { m.getArray<Data>(); }},
      {"partition list", FrameBytes(108).int32(1).address("h", 1).int32(1000).bytes(),
       [](ClientMessage& m) { m.getEntryArray<Address, std::vector<int32_t> >(); }},
      {"member attributes", FrameBytes(200).address("h", 1).string("u").u8(0).int32(0x40000000).bytes(),
       [](ClientMessage& m) { m.get<Member>(); }},
      {"negative attributes", FrameBytes(200).address("h", 1).string("u").u8(0).int32(-2).bytes(),
       [](ClientMessage& m) { m.get<Member>(); }},
      {"entry view cut", FrameBytes(111).blob(blobOf(8)).blob(blobOf(8)).int64(1).bytes(),
       [](ClientMessage& m) { m.get<map::DataEntryView>(); }},
      {"object info cut", FrameBytes(110).string("kv:impl:mapService").int32(3).bytes(),
       [](ClientMessage& m) { m.get<client::impl::DistributedObjectInfo>(); }},
      {"stack frame cut", FrameBytes(109).string("C").string("m").u8(1).bytes(),
       [](ClientMessage& m) { m.get<codec::StackTraceElement>(); }},
      // The length field says less than the bytes held: reads stop at the length.
      {"length shorter than bytes", FrameBytes(102).int32(9).bytes(24),
       [](ClientMessage& m) { m.get<int32_t>(); }},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ClientMessage> message = FrameBytes::toMessage(c.frame);
    try {
      c.read(*message);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const exception::IOException& e) {
      // The source shows that the message's own bounds check refused the read, and not some later
      // constructor. The text is matched only up to 0x00 because the types used differ in their
      // low byte: 102 is 0x0066, 200 is 0x00C8.
      EXPECT_EQ("ClientMessage::get", e.getSource());
      EXPECT_NE(std::string::npos, e.getMessage().find("Malformed message of type 0x00")) << e.getMessage();
    }
    // A refused read may have consumed earlier parts of its value, but the index must never pass
    // the bytes that exist.
    EXPECT_LE(ClientMessageTestPeer::index(*message), static_cast<int32_t>(c.frame.size()));
  }
}

TEST(ClientMessageTest, AMalformedReadNamesTheMessage) {
  // 0x0065 is type 101. The 9 is read as the length of a string with nothing behind it; the type
  // and correlation id in the text let a log line be matched to its request.
  std::unique_ptr<ClientMessage> message = FrameBytes(0x0065, 42).int32(9).message();
  try {
    message->get<std::string>();
    FAIL();
  } catch (const exception::IOException& e) {
    EXPECT_NE(std::string::npos, e.getMessage().find("type 0x0065")) << e.getMessage();
    EXPECT_NE(std::string::npos, e.getMessage().find("correlation id 42")) << e.getMessage();
  }
}

// The frame is well formed and all 5 bytes are there, so the message has nothing to object to. The
// refusal comes from Data, hence a different exception from that for malformed frames.
TEST(ClientMessageTest, BlobOfOneToSevenBytesIsRefusedByData) {
  std::unique_ptr<ClientMessage> message = FrameBytes(105).u8(0).blob(blobOf(5)).message();
  EXPECT_THROW(message->getNullable<Data>(), exception::IllegalArgumentException);
}

TEST(ClientMessageTest, ALargeBlobSharesTheFrameAndOutlivesTheMessage) {
  // Blobs of a frame's array: whether each lies in the frame, and its bytes after the frame is gone. A
  // large blob that is a small part of its frame is copied, so as not to keep the rest of the frame alive.
  const int32_t large = ClientMessage::kShareBlobsFrom;
  struct Case {
    const char* name;
    std::vector<int32_t> sizes;
    std::vector<bool> shared;
  };
  // Size alone does not decide. One byte below the limit is copied although it nearly fills its
  // frame; beside a blob of twice its size plus 100, a blob at the limit is under a third of the
  // frame and is copied, while the larger one is shared. Of three equal blobs none reaches half,
  // so all are copied.
  const Case cases[] = {
      {"one large blob", {large}, {true}},
      {"one blob below the size", {large - 1}, {false}},
      {"a large blob and a small one", {large, 100}, {true, false}},
      {"a large blob beside a larger one", {large, 2 * large + 100}, {false, true}},
      {"three equal large blobs", {large, large, large}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameBytes frame(106);
    frame.int32(static_cast<int32_t>(c.sizes.size()));
    std::vector<Bytes> blobs;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // The second argument varies the content from blob to blob, so a value that refers to its
      // neighbour's bytes is noticed.
      blobs.push_back(blobOf(static_cast<size_t>(c.sizes[i]), static_cast<korvane::byte>(i + 3)));
      frame.blob(blobs.back());
    }
    std::unique_ptr<ClientMessage> message = frame.message();
    // Skips the header and the item count, to the length field of the first blob. The bytes of
    // each blob start 4 further on, which is where a shared value has to point.
    const korvane::byte* at = ClientMessageTestPeer::buffer(*message) + 22 + 4;
    std::vector<Data> values = message->getArray<Data>();
    ASSERT_EQ(blobs.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(c.shared[i], values[i].bytes() == at + 4) << "blob " << i;
      at += 4 + blobs[i].size();
    }
    // Dropped before the contents are compared: a shared value has to keep the frame's buffer
    // alive by itself, and a copied one must not depend on it.
    message.reset();
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(blobs[i].size(), values[i].totalSize());
      EXPECT_TRUE(std::equal(blobs[i].begin(), blobs[i].end(), values[i].bytes())) << "blob " << i;
      EXPECT_EQ(blobs[i], *values[i].toByteArray());
      EXPECT_EQ(dataOf(blobs[i]).hashCode(), values[i].hashCode());
    }
  }
}

TEST(ClientMessageTest, AJoinedMessageSharesABlobOnlyWhenItIsHalfOfTheBufferKeptAlive) {
  // A joined message's buffer grew by doubling, so it may be almost twice its frame: a blob of just over
  // half the frame shares the buffer only when it is half of that buffer too. The frame holds a list of a
  // blob of just under half the frame and one of just over half; the first fragment takes 1024 bytes of it,
  // the last the rest.
  struct Case {
    const char* name;
    int32_t joinedLength;  // the frame length of the joined message
    bool shared;           // whether the larger blob lies in the message's buffer
  };
  // The larger blob is 131073 bytes in the first case and 131074 in the second, over half the
  // frame both times. Doubling from 1024 ends at 262144 for the first, within twice the blob, but
  // 2 more bytes force 524288 for the second, about four times the blob, so there it is copied.
  const Case cases[] = {
      // Doubled from 1024 up to 2^18 exactly: no room left over.
      {"a buffer as long as the frame", 1 << 18, true},
      // Doubled once more than the frame needs: the buffer is almost twice the frame.
      {"a buffer almost twice the frame", (1 << 18) + 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 22 header bytes, the count, then two blobs with their lengths.
    const int32_t blobs = c.joinedLength - 22 - 4 - 4 - 4;
    // One more than half of the frame, so the blob passes the comparison with the frame length and
    // the size of the buffer decides.
    const int32_t larger = c.joinedLength / 2 + 1;
    const Bytes smallerBlob = blobOf(static_cast<size_t>(blobs - larger), 5);
    const Bytes largerBlob = blobOf(static_cast<size_t>(larger), 9);
    const Bytes joined = FrameBytes(106, 3, 0x80).int32(2).blob(smallerBlob).blob(largerBlob).bytes();
    ASSERT_EQ(static_cast<size_t>(c.joinedLength), joined.size());
    Bytes first(joined.begin(), joined.begin() + 1024);
    // The cut-off start still carries the length of the whole joined frame. It is rewritten to
    // 1024, 0x0400 with the low byte first, so that the piece is a valid first fragment.
    first[0] = 0x00;
    first[1] = 0x04;
    first[2] = 0x00;
    first[3] = 0x00;
    std::unique_ptr<ClientMessage> message = FrameBytes::toMessage(first);
    // The last fragment has a header of its own, which append leaves out; the joined bytes and the
    // length field must then equal the frame built in one go.
    const Bytes last = FrameBytes(106, 3, 0x40).raw(Bytes(joined.begin() + 1024, joined.end())).bytes();
    message->append(FrameBytes::toMessage(last).get());
    ASSERT_EQ(joined, frameOf(*message));
    const int32_t allocated = ClientMessageTestPeer::allocated(*message);
    const korvane::byte* start = ClientMessageTestPeer::buffer(*message);
    std::vector<Data> values = message->getArray<Data>();
    ASSERT_EQ(2u, values.size());
    // The address is tested against the whole allocation, not just the frame, because a value that
    // keeps the buffer alive keeps its unused part as well.
    const bool inBuffer = values[1].bytes() >= start && values[1].bytes() < start + allocated;
    EXPECT_EQ(c.shared, inBuffer) << "buffer of " << allocated << " bytes";
    if (inBuffer) {
      // Sharing may hold at most twice the blob's own size in memory.
      EXPECT_LE(allocated, 2 * larger);
    }
    message.reset();
    EXPECT_EQ(smallerBlob, *values[0].toByteArray());
    EXPECT_EQ(largerBlob, *values[1].toByteArray());
  }
}

TEST(ClientMessageTest, ABlobOfAViewIsCopied) {
  // A message that does not own its bytes cannot share them.
  const Bytes frame = FrameBytes(105).u8(0).blob(blobOf(ClientMessage::kShareBlobsFrom)).bytes();
  Bytes storage = frame;
  ClientMessage view;
  view.wrapForDecode(storage.data(), static_cast<int32_t>(storage.size()), false);
  std::unique_ptr<Data> value = view.getNullable<Data>();
  ASSERT_TRUE(value);
  // The value's bytes must lie outside the caller's storage: the caller may free or reuse it while
  // the value is still in use, and the view has no ownership to pass on.
  EXPECT_TRUE(value->bytes() < storage.data() || value->bytes() >= storage.data() + storage.size());
  EXPECT_EQ(blobOf(ClientMessage::kShareBlobsFrom), *value->toByteArray());
}

// The marker 0 says present and the count 0 says empty, so a Data of size 0 comes back and not a
// null pointer. Callers can thus tell an empty value from a missing one.
TEST(ClientMessageTest, APresentEmptyBlobIsNotAbsent) {
  std::unique_ptr<ClientMessage> message = FrameBytes(105).u8(0).int32(0).message();
  std::unique_ptr<Data> value = message->getNullable<Data>();
  ASSERT_TRUE(value);
  EXPECT_EQ(0u, value->totalSize());
}

}  // namespace
}  // namespace protocol
}  // namespace client
}  // namespace korvane
