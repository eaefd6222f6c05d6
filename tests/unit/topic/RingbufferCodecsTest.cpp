// The ringbuffer codecs: golden request frames, the retryable marks and the decoding of their replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/codec/RingbufferAddCodec.h"
#include "korvane/client/protocol/codec/RingbufferCapacityCodec.h"
#include "korvane/client/protocol/codec/RingbufferHeadSequenceCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadManyCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadOneCodec.h"
#include "korvane/client/protocol/codec/RingbufferRemainingCapacityCodec.h"
#include "korvane/client/protocol/codec/RingbufferSizeCodec.h"
#include "korvane/client/protocol/codec/RingbufferTailSequenceCodec.h"
#include "korvane/client/serialization/pimpl/Data.h"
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

// Copies the bytes into a vector that Data owns, so one blob can serve several requests and still
// be compared afterwards.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// One row for each codec whose request carries nothing but the ringbuffer's name. The codecs are
// separate classes with static members, so the row holds their constants and wraps the encoder in
// a function object, letting one loop check them all.
struct NameOnly {
  const char* codec;
  int32_t type;
  bool retryable;
  std::function<std::unique_ptr<ClientMessage>(const std::string&)> encode;
};

TEST(RingbufferCodecsTest, NameOnlyRequestsCarryTheNameAndAreNotRetryable) {
  const NameOnly rows[] = {
      {"RingbufferSizeCodec", RingbufferSizeCodec::RequestParameters::TYPE,
       RingbufferSizeCodec::RequestParameters::RETRYABLE, RingbufferSizeCodec::RequestParameters::encode},
      {"RingbufferTailSequenceCodec", RingbufferTailSequenceCodec::RequestParameters::TYPE,
       RingbufferTailSequenceCodec::RequestParameters::RETRYABLE,
       RingbufferTailSequenceCodec::RequestParameters::encode},
      {"RingbufferHeadSequenceCodec", RingbufferHeadSequenceCodec::RequestParameters::TYPE,
       RingbufferHeadSequenceCodec::RequestParameters::RETRYABLE,
       RingbufferHeadSequenceCodec::RequestParameters::encode},
      {"RingbufferCapacityCodec", RingbufferCapacityCodec::RequestParameters::TYPE,
       RingbufferCapacityCodec::RequestParameters::RETRYABLE,
       RingbufferCapacityCodec::RequestParameters::encode},
      {"RingbufferRemainingCapacityCodec", RingbufferRemainingCapacityCodec::RequestParameters::TYPE,
       RingbufferRemainingCapacityCodec::RequestParameters::RETRYABLE,
       RingbufferRemainingCapacityCodec::RequestParameters::encode},
  };
  // Written out as literals, in the order of the rows. The expected frame below is built from the
  // row's own type, so a changed constant would go unnoticed without this list. A new row needs
  // its entry here too, because the loop runs over the rows.
  const int32_t expectedTypes[] = {0x1901, 0x1902, 0x1903, 0x1904, 0x1905};
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const NameOnly& row = rows[i];
    EXPECT_EQ(expectedTypes[i], row.type) << row.codec;
    EXPECT_FALSE(row.retryable) << row.codec;
    std::unique_ptr<ClientMessage> request = row.encode("rb");
    // The mark is checked on the encoded message as well as on the codec's constant, since the two
    // could differ.
    EXPECT_FALSE(request->isRetryable()) << row.codec;
    EXPECT_EQ(FrameBytes(static_cast<uint16_t>(row.type)).string("rb").bytes(), frameOf(*request))
        << row.codec;
  }
}

TEST(RingbufferCodecsTest, ItemRequestsWriteTheirFieldsInOrder) {
  const Bytes item = blobOf(10);
  std::unique_ptr<ClientMessage> add = RingbufferAddCodec::RequestParameters::encode("rb", 0, dataOf(item));
  EXPECT_EQ(FrameBytes(0x1906).string("rb").int32(0).blob(item).bytes(), frameOf(*add));
  // The name takes 4 + 2 = 6 bytes, the int 4 and the item 4 + 10 = 14, each text or blob having a
  // 4-byte length in front. With the 22 bytes ahead of the fields, that makes 46.
  EXPECT_EQ(22 + 6 + 4 + 14, RingbufferAddCodec::RequestParameters::calculateDataSize("rb", 0, dataOf(item)));
  EXPECT_FALSE(add->isRetryable());

  // A negative sequence is encoded as given; the codec does not check its range.
  EXPECT_EQ(FrameBytes(0x1908).string("rb").int64(-7).bytes(),
            frameOf(*RingbufferReadOneCodec::RequestParameters::encode("rb", -7)));

  // Without a filter the nullable field is the absent flag alone.
  std::unique_ptr<ClientMessage> readMany =
      RingbufferReadManyCodec::RequestParameters::encode("rb", 5, 1, 10, nullptr);
  EXPECT_EQ(FrameBytes(0x190a).string("rb").int64(5).int32(1).int32(10).u8(1).bytes(), frameOf(*readMany));
  EXPECT_FALSE(readMany->isRetryable());
  // With a filter the flag is 0 and the blob follows it. The flag says that the value is null, so
  // 1 means absent and 0 means present.
  Data filter = dataOf(item);
  EXPECT_EQ(FrameBytes(0x190a).string("rb").int64(5).int32(1).int32(10).u8(0).blob(item).bytes(),
            frameOf(*RingbufferReadManyCodec::RequestParameters::encode("rb", 5, 1, 10, &filter)));
}

// Replies are built by hand and decoded, covering a plain number, a nullable item in both states,
// and a list with and without items.
TEST(RingbufferCodecsTest, RepliesDecodeTheirFields) {
  std::unique_ptr<ClientMessage> sequence = FrameBytes(103).int64(42).message();
  EXPECT_EQ(42, RingbufferAddCodec::ResponseParameters::decode(*sequence).response);

  // Flag 1 means no item, and the decoder has to return a null pointer for it, not an empty Data.
  std::unique_ptr<ClientMessage> absent = FrameBytes(105).u8(1).message();
  EXPECT_FALSE(RingbufferReadOneCodec::ResponseParameters::decode(*absent).response);
  const Bytes item = blobOf(9);
  std::unique_ptr<ClientMessage> present = FrameBytes(105).u8(0).blob(item).message();
  std::unique_ptr<Data> data = RingbufferReadOneCodec::ResponseParameters::decode(*present).response;
  // Guards the dereference on the next line.
  ASSERT_TRUE(data);
  EXPECT_EQ(item, *data->toByteArray());

  // Two counts come before the blobs: how many items were read and how many follow. The blobs have
  // different lengths, 9 and 8, so swapped or misaligned items would show.
  std::unique_ptr<ClientMessage> two =
      FrameBytes(115).int32(2).int32(2).blob(item).blob(blobOf(8, 3)).message();
  RingbufferReadManyCodec::ResponseParameters read =
      RingbufferReadManyCodec::ResponseParameters::decode(*two);
  EXPECT_EQ(2, read.readCount);
  ASSERT_EQ(2u, read.items.size());
  EXPECT_EQ(item, *read.items[0].toByteArray());
  EXPECT_EQ(blobOf(8, 3), *read.items[1].toByteArray());
  // Zero items is a valid reply and decodes to an empty list.
  std::unique_ptr<ClientMessage> none = FrameBytes(115).int32(0).int32(0).message();
  EXPECT_TRUE(RingbufferReadManyCodec::ResponseParameters::decode(*none).items.empty());
}

TEST(RingbufferCodecsTest, AReplyOfAnotherTypeIsRefusedBeforeReading) {
  // A well-formed reply of type 103, holding a single 8-byte number, is given to a decoder that
  // expects 115. The type has to be compared first, or the number's two halves would be taken for
  // the counts.
  std::unique_ptr<ClientMessage> wrong = FrameBytes(103).int64(1).message();
  // A try block instead of EXPECT_THROW, because the exception's source and text are checked too.
  // FAIL() is reached only if decoding wrongly succeeds.
  try {
    RingbufferReadManyCodec::ResponseParameters::decode(*wrong);
    FAIL() << "decoded a reply of another type";
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("RingbufferReadManyCodec::ResponseParameters::decode", e.getSource());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Expected type:115, but message type is:103"));
  }
  // The decoder for a single item expects 105 and has to refuse 103 in the same way.
  std::unique_ptr<ClientMessage> wrongOne = FrameBytes(103).int64(1).message();
  EXPECT_THROW(RingbufferReadOneCodec::ResponseParameters::decode(*wrongOne),
               exception::UnexpectedMessageTypeException);
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
