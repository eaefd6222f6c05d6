// The codecs of the transactional map, multimap, queue, set and list services: golden request frames, the
// common leading fields, reply decoding and the wrong-type error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/codec/TxnlistCodecs.h"
#include "korvane/client/protocol/codec/TxnmapCodecs.h"
#include "korvane/client/protocol/codec/TxnmultimapCodecs.h"
#include "korvane/client/protocol/codec/TxnqueueCodecs.h"
#include "korvane/client/protocol/codec/TxnsetCodecs.h"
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

// Checks the transactional codecs against frames put together field by field with FrameBytes. For
// requests, the expected frame starts with common(), the codec's own fields are chained on, and
// the result is compared byte for byte with the encoded message. Replies run the other way: a
// handmade frame goes through decode and the response is inspected. The type numbers are written
// out as literals, so a changed constant in a codec shows up as a failure here. dataOf copies its
// bytes into a new object that the Data takes over, so the same blobOf call can serve as both
// argument and expected field.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// The three fields every transactional request starts with.
FrameBytes common(uint16_t type, const std::string& name, const std::string& txn, int64_t thread) {
  // Returned by value, so a test can chain the request's own fields straight onto the result and
  // finish with bytes().
  FrameBytes f(type);
  f.string(name).string(txn).int64(thread);
  return f;
}

// Key and value have different lengths, but swapping them would still give 84 bytes. Only the
// comparison of the whole frame catches a wrong order.
TEST(TransactionalCodecsTest, MapPutCarriesKeyValueAndTimeToLiveAfterTheCommonFields) {
  const Data key = dataOf(blobOf(10));
  const Data value = dataOf(blobOf(12, 40));
  std::unique_ptr<ClientMessage> put =
      TransactionalMapPutCodec::RequestParameters::encode("txMap", "t-1", 7, key, value, 120000);
  // 22 + (4 + 5) + (4 + 3) + 8 + (4 + 10) + (4 + 12) + 8
  EXPECT_EQ(84, put->getFrameLength());
  // The computed size has to equal the length of the finished frame, the 22 bytes ahead of the
  // first field included.
  EXPECT_EQ(84, TransactionalMapPutCodec::RequestParameters::calculateDataSize("txMap", "t-1", 7, key, value,
                                                                               120000));
  EXPECT_EQ(common(0x1006, "txMap", "t-1", 7).blob(blobOf(10)).blob(blobOf(12, 40)).int64(120000).bytes(),
            frameOf(*put));
  // The request carries a key, yet the encoder does not derive a partition from it: the id stays
  // -1.
  EXPECT_EQ(-1, put->getPartitionId());
  EXPECT_FALSE(put->isRetryable());
}

// These codecs take the same three arguments and differ in the type number alone, so one table
// covers them. A codec that gains a field of its own no longer fits here and belongs in the table
// of the next test.
TEST(TransactionalCodecsTest, RequestsWithoutOwnFieldsCarryOnlyTheCommonOnes) {
  struct Case {
    uint16_t type;
    // The unique_ptr makes Case move-only: the rows are initialised in place, and the loop has to
    // take them by reference.
    std::unique_ptr<ClientMessage> message;
  };
  Case cases[] = {
      {0x1004, TransactionalMapSizeCodec::RequestParameters::encode("m", "id", -2)},
      {0x1005, TransactionalMapIsEmptyCodec::RequestParameters::encode("m", "id", -2)},
      {0x100e, TransactionalMapKeySetCodec::RequestParameters::encode("m", "id", -2)},
      {0x1010, TransactionalMapValuesCodec::RequestParameters::encode("m", "id", -2)},
      {0x1106, TransactionalMultiMapSizeCodec::RequestParameters::encode("m", "id", -2)},
      {0x1402, TransactionalQueueTakeCodec::RequestParameters::encode("m", "id", -2)},
      {0x1405, TransactionalQueueSizeCodec::RequestParameters::encode("m", "id", -2)},
      {0x1203, TransactionalSetSizeCodec::RequestParameters::encode("m", "id", -2)},
      {0x1303, TransactionalListSizeCodec::RequestParameters::encode("m", "id", -2)},
  };
  for (const Case& c : cases) {
    // The trace prints the type in decimal, so a failure in the 0x1004 row is reported as 4100.
    SCOPED_TRACE(c.type);
    // A negative thread id travels sign-extended.
    EXPECT_EQ(common(c.type, "m", "id", -2).bytes(), frameOf(*c.message));
    // The name "m" takes 4 + 1 bytes, the id "id" 4 + 2 and the thread id 8, which makes 41 in
    // total.
    EXPECT_EQ(22 + 5 + 6 + 8, c.message->getFrameLength());
    // Requests that merely read, such as size, are marked not retryable just like those that
    // change something.
    EXPECT_FALSE(c.message->isRetryable());
  }
  // A one-character name and an empty transaction id.
  EXPECT_EQ(39, TransactionalSetSizeCodec::RequestParameters::encode("s", "", 1)->getFrameLength());
}

// Own fields follow the common ones in the order of the encode arguments. Since they differ from
// row to row, each row brings its complete expected frame.
TEST(TransactionalCodecsTest, ItemAndKeyRequestsEndWithTheirFields) {
  const Data item = dataOf(blobOf(9));
  // Both blobs are nine bytes long, so a frame's length cannot tell item from other; only the
  // compared contents can.
  const Data other = dataOf(blobOf(9, 30));
  struct Case {
    uint16_t type;
    std::unique_ptr<ClientMessage> message;
    Bytes expected;
  };
  // Poll and peek have no blob, just an int64 after the common fields: 22 + 5 + 5 + 8 + 8 = 48
  // bytes for poll. Offer writes its blob first and then the int64, where -1 travels as an
  // ordinary eight-byte value.
  Case cases[] = {
      {0x1001, TransactionalMapContainsKeyCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1001, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1003, TransactionalMapGetForUpdateCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1003, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x100a, TransactionalMapReplaceIfSameCodec::RequestParameters::encode("n", "t", 3, item, other, item),
       common(0x100a, "n", "t", 3).blob(blobOf(9)).blob(blobOf(9, 30)).blob(blobOf(9)).bytes()},
      {0x100d, TransactionalMapRemoveIfSameCodec::RequestParameters::encode("n", "t", 3, item, other),
       common(0x100d, "n", "t", 3).blob(blobOf(9)).blob(blobOf(9, 30)).bytes()},
      {0x1011, TransactionalMapValuesWithPredicateCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1011, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1101, TransactionalMultiMapPutCodec::RequestParameters::encode("n", "t", 3, item, other),
       common(0x1101, "n", "t", 3).blob(blobOf(9)).blob(blobOf(9, 30)).bytes()},
      {0x1104, TransactionalMultiMapRemoveEntryCodec::RequestParameters::encode("n", "t", 3, item, other),
       common(0x1104, "n", "t", 3).blob(blobOf(9)).blob(blobOf(9, 30)).bytes()},
      {0x1103, TransactionalMultiMapRemoveCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1103, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1401, TransactionalQueueOfferCodec::RequestParameters::encode("n", "t", 3, item, -1),
       common(0x1401, "n", "t", 3).blob(blobOf(9)).int64(-1).bytes()},
      {0x1403, TransactionalQueuePollCodec::RequestParameters::encode("n", "t", 3, 2500),
       common(0x1403, "n", "t", 3).int64(2500).bytes()},
      {0x1404, TransactionalQueuePeekCodec::RequestParameters::encode("n", "t", 3, 0),
       common(0x1404, "n", "t", 3).int64(0).bytes()},
      {0x1201, TransactionalSetAddCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1201, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1202, TransactionalSetRemoveCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1202, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1301, TransactionalListAddCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1301, "n", "t", 3).blob(blobOf(9)).bytes()},
      {0x1302, TransactionalListRemoveCodec::RequestParameters::encode("n", "t", 3, item),
       common(0x1302, "n", "t", 3).blob(blobOf(9)).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.expected, frameOf(*c.message));
    EXPECT_FALSE(c.message->isRetryable());
  }
}

// A nullable reply opens with a flag byte: 1 means nothing follows, 0 means a blob follows. Map
// get and queue poll share reply type 105, so each half of the test can use a different codec.
TEST(TransactionalCodecsTest, NullableRepliesDecodeToOwnedBlobsOrNothing) {
  std::unique_ptr<ClientMessage> absent = FrameBytes(105).u8(1).message();
  EXPECT_FALSE(TransactionalMapGetCodec::ResponseParameters::decode(*absent).response);
  std::unique_ptr<ClientMessage> present = FrameBytes(105).u8(0).blob(blobOf(10)).message();
  // The pointer is moved out of the temporary ResponseParameters, so the value stays valid after
  // that temporary is gone.
  std::unique_ptr<Data> value = TransactionalQueuePollCodec::ResponseParameters::decode(*present).response;
  // Fatal on purpose: the next line dereferences the pointer.
  ASSERT_TRUE(value);
  EXPECT_EQ(blobOf(10), *value->toByteArray());
}

// A list reply is an int32 count followed by that many blobs, and a count of 0 gives an empty
// vector rather than an error.
TEST(TransactionalCodecsTest, ListRepliesKeepTheMembersOrder) {
  std::unique_ptr<ClientMessage> empty = FrameBytes(106).int32(0).message();
  EXPECT_TRUE(TransactionalMapKeySetCodec::ResponseParameters::decode(*empty).response.empty());
  std::unique_ptr<ClientMessage> two =
      FrameBytes(106).int32(2).blob(blobOf(9, 1)).blob(blobOf(9, 2)).message();
  std::vector<Data> values = TransactionalMultiMapGetCodec::ResponseParameters::decode(*two).response;
  // Fatal on purpose, because the lines below index into the vector.
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ(blobOf(9, 1), *values[0].toByteArray());
  EXPECT_EQ(blobOf(9, 2), *values[1].toByteArray());
}

// The number is handed on as a signed int32 with no range check: even -7, which no list size can
// be, comes back unchanged.
TEST(TransactionalCodecsTest, BoolAndIntRepliesAreTheMembersAnswer) {
  EXPECT_TRUE(
      TransactionalSetAddCodec::ResponseParameters::decode(*FrameBytes(101).u8(1).message()).response);
  EXPECT_EQ(
      -7,
      TransactionalListSizeCodec::ResponseParameters::decode(*FrameBytes(102).int32(-7).message()).response);
  EXPECT_EQ(
      3, TransactionalMultiMapValueCountCodec::ResponseParameters::decode(*FrameBytes(102).int32(3).message())
             .response);
}

// The bodies are chosen so that they would decode without complaint if the type were not checked.
// Read as a nullable reply, the byte 1 would mean "no value", so a mix-up would pass for a missing
// entry.
TEST(TransactionalCodecsTest, AReplyOfAnotherTypeIsRefusedBeforeAnyField) {
  std::unique_ptr<ClientMessage> wrong = FrameBytes(101).u8(1).message();
  // Caught by hand instead of with EXPECT_THROW, because the source and both type numbers are
  // checked too.
  try {
    TransactionalMapGetCodec::ResponseParameters::decode(*wrong);
    FAIL() << "no exception";
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("TransactionalMapGetCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(101, e.getReceivedType());
    EXPECT_EQ(105, e.getExpectedType());
  }
  // Taken for an int reply, this empty list would read as a size of 0.
  std::unique_ptr<ClientMessage> listReply = FrameBytes(106).int32(0).message();
  try {
    TransactionalListSizeCodec::ResponseParameters::decode(*listReply);
    FAIL() << "no exception";
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("TransactionalListSizeCodec::ResponseParameters::decode", e.getSource());
  }
}

// The count promises a million items while the frame holds a single blob of 4 + 9 bytes. Decoding
// has to end in an exception, not in a shortened list.
TEST(TransactionalCodecsTest, AListCountPastTheFrameIsRefused) {
  std::unique_ptr<ClientMessage> lying = FrameBytes(106).int32(1000000).blob(blobOf(9)).message();
  EXPECT_THROW(TransactionalMapValuesCodec::ResponseParameters::decode(*lying), exception::IException);
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
