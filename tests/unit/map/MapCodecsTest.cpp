// The map codecs as the map proxy uses them: golden request frames, reply decoding and its errors, and the
// entry-event decoders.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/MapCodecs.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "unit/protocol/FrameBytes.h"
#include "unit/protocol/WrongReplyCases.h"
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

// Data takes its buffer over through a unique_ptr, so the bytes are copied into one of their own.
// The same blob can then also serve for the expected frame.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

TEST(MapCodecsTest, PutIsTheWorkedExampleFrame) {
  const Data key = dataOf(blobOf(12));
  const Data value = dataOf(blobOf(12, 100));
  std::unique_ptr<ClientMessage> put = MapPutCodec::RequestParameters::encode("m", key, value, 1, 0);
  // 22 header bytes, 5 for the name, 16 for each blob of 12 with its length, and 8 for each of the
  // two numbers: 22 + 5 + 32 + 16 = 75. calculateDataSize must come to the same sum without
  // encoding.
  EXPECT_EQ(75, put->getFrameLength());
  EXPECT_EQ(75, MapPutCodec::RequestParameters::calculateDataSize("m", key, value, 1, 0));
  EXPECT_EQ(FrameBytes(0x0101).string("m").blob(blobOf(12)).blob(blobOf(12, 100)).int64(1).int64(0).bytes(),
            frameOf(*put));
  EXPECT_FALSE(put->isRetryable());
  EXPECT_EQ(12u, key.totalSize()) << "encoding leaves the blobs as they are";
}

TEST(MapCodecsTest, NegativeTimesAndThreadIdsTravelSignExtended) {
  const Data key = dataOf(blobOf(8));
  const Data value = dataOf(blobOf(8));
  std::unique_ptr<ClientMessage> put = MapPutCodec::RequestParameters::encode("m", key, value, -5, -1);
  // This part of the frame is built without the two numbers, so its length field is 16 bytes short
  // until it is corrected below.
  Bytes expected = FrameBytes(0x0101).string("m").blob(blobOf(8)).blob(blobOf(8)).bytes();
  // -5 in eight little-endian bytes is 0xfb followed by seven 0xff, and -1 is eight times 0xff.
  // Written out by hand, they do not depend on the frame builder's int64().
  const Bytes tail = {0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  expected.insert(expected.end(), tail.begin(), tail.end());
  // The frame length starts at byte 0, lowest byte first. The full frame is 51 + 16 = 67 bytes, so
  // changing this one byte is enough; from 256 bytes on the next one would need it too.
  expected[0] = static_cast<korvane::byte>(expected.size());
  EXPECT_EQ(expected, frameOf(*put));
}

TEST(MapCodecsTest, KeyRequestsWithoutThreadId) {
  const Data key = dataOf(blobOf(12));
  std::unique_ptr<ClientMessage> isLocked = MapIsLockedCodec::RequestParameters::encode("m", key);
  // The frame ends after the key: 22 + 5 + 16 = 43.
  EXPECT_EQ(43, isLocked->getFrameLength());
  EXPECT_TRUE(isLocked->isRetryable());
  EXPECT_EQ(FrameBytes(0x0137).string("m").blob(blobOf(12)).bytes(),
            frameOf(*MapForceUnlockCodec::RequestParameters::encode("m", key)));
  // Three different numbers are used, so that any exchange among them changes the frame.
  EXPECT_EQ(FrameBytes(0x0114).string("m").blob(blobOf(12)).int64(7).int64(-1).int64(0).bytes(),
            frameOf(*MapTryLockCodec::RequestParameters::encode("m", key, 7, -1, 0)))
      << "the lease goes before the timeout";
}

TEST(MapCodecsTest, OnlyReadingRequestsAreRetryable) {
  const Data key = dataOf(blobOf(8));
  const Data value = dataOf(blobOf(8));
  EXPECT_TRUE(MapGetCodec::RequestParameters::encode("m", key, 1)->isRetryable());
  EXPECT_TRUE(MapContainsKeyCodec::RequestParameters::encode("m", key, 1)->isRetryable());
  EXPECT_TRUE(MapGetEntryViewCodec::RequestParameters::encode("m", key, 1)->isRetryable());
  EXPECT_TRUE(MapContainsValueCodec::RequestParameters::encode("m", value)->isRetryable());
  EXPECT_TRUE(MapSizeCodec::RequestParameters::encode("m")->isRetryable());
  EXPECT_TRUE(MapIsEmptyCodec::RequestParameters::encode("m")->isRetryable());
  EXPECT_FALSE(MapRemoveCodec::RequestParameters::encode("m", key, 1)->isRetryable());
  EXPECT_FALSE(MapLockCodec::RequestParameters::encode("m", key, 1, -1)->isRetryable());
  // Reading alone does not earn the mark: the key set request is expected to be unmarked, while
  // get, size and is-empty are marked.
  EXPECT_FALSE(MapKeySetCodec::RequestParameters::encode("m")->isRetryable());
  EXPECT_FALSE(MapClearCodec::RequestParameters::encode("m")->isRetryable());
}

TEST(MapCodecsTest, BulkRequestsCarryTheirLists) {
  std::vector<Data> keys;
  keys.push_back(dataOf(blobOf(12)));
  keys.push_back(dataOf(blobOf(12, 50)));
  std::unique_ptr<ClientMessage> getAll = MapGetAllCodec::RequestParameters::encode("m", keys);
  // The count field adds four bytes: 22 + 5 + 4 + 2 * 16 = 63.
  EXPECT_EQ(63, getAll->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0127).string("m").int32(2).blob(blobOf(12)).blob(blobOf(12, 50)).bytes(),
            frameOf(*getAll));
  // An empty list is sent as a count of 0, not left out.
  EXPECT_EQ(FrameBytes(0x0127).string("m").int32(0).bytes(),
            frameOf(*MapGetAllCodec::RequestParameters::encode("m", std::vector<Data>())));

  std::vector<std::pair<Data, Data> > entries;
  entries.push_back(std::make_pair(dataOf(blobOf(12)), dataOf(blobOf(12, 9))));
  std::unique_ptr<ClientMessage> putAll = MapPutAllCodec::RequestParameters::encode("m", entries);
  // The count is the number of pairs, here 1, and not of blobs. Key and value follow each other
  // directly, so one pair takes as many bytes as two keys above.
  EXPECT_EQ(63, putAll->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0130).string("m").int32(1).blob(blobOf(12)).blob(blobOf(12, 9)).bytes(),
            frameOf(*putAll));
}

TEST(MapCodecsTest, MapWideRequests) {
  // 22 + 5 for "m", 7 for "age" and one byte for the flag make 35. The frame below has the flag
  // off, so both values are covered.
  EXPECT_EQ(35, MapAddIndexCodec::RequestParameters::encode("m", "age", true)->getFrameLength());
  EXPECT_EQ(FrameBytes(0x012d).string("m").string("age").u8(0).bytes(),
            frameOf(*MapAddIndexCodec::RequestParameters::encode("m", "age", false)));
  // An empty string is written as length 0 with no bytes after it, and it is not rejected on the
  // client side.
  EXPECT_EQ(FrameBytes(0x0118).string("m").int32(0).bytes(),
            frameOf(*MapRemoveInterceptorCodec::RequestParameters::encode("m", "")));
  EXPECT_EQ(FrameBytes(0x012e).int32(0).bytes(), frameOf(*MapSizeCodec::RequestParameters::encode("")));
  // With an empty name just the header and the length field remain: 22 + 4 = 26.
  EXPECT_EQ(26, MapSizeCodec::RequestParameters::encode("")->getFrameLength());
}

TEST(MapCodecsTest, NullableValueReplies) {
  // Any flag other than 0 is meant to read as null, so 2 is tried and not just 1. The three bytes
  // behind it are not looked at.
  std::unique_ptr<ClientMessage> flagTwo = FrameBytes(105).u8(2).raw(Bytes(3, 0xee)).message();
  EXPECT_FALSE(MapGetCodec::ResponseParameters::decode(*flagTwo).response);
  std::unique_ptr<ClientMessage> emptyBlob = FrameBytes(105).u8(0).int32(0).message();
  // Length 0 after flag 0 is a value that is present but empty. It must not turn into a null
  // pointer, or a caller could not tell it from a missing entry.
  MapGetCodec::ResponseParameters present = MapGetCodec::ResponseParameters::decode(*emptyBlob);
  ASSERT_TRUE(present.response);
  EXPECT_EQ(0u, present.response->totalSize());
  // The five bytes are really there, so it is their number that is refused, as an illegal
  // argument. The next case claims 100 bytes where 8 are left and fails as an IOException instead.
  std::unique_ptr<ClientMessage> shortBlob = FrameBytes(105).u8(0).blob(blobOf(5)).message();
  EXPECT_THROW(MapGetCodec::ResponseParameters::decode(*shortBlob), exception::IllegalArgumentException);
  std::unique_ptr<ClientMessage> pastTheEnd = FrameBytes(105).u8(0).int32(100).raw(blobOf(8)).message();
  EXPECT_THROW(MapGetCodec::ResponseParameters::decode(*pastTheEnd), exception::IOException);
  // The entry view has a null flag as well, and with 1 the reply ends there.
  std::unique_ptr<ClientMessage> noView = FrameBytes(111).u8(1).message();
  EXPECT_FALSE(MapGetEntryViewCodec::ResponseParameters::decode(*noView).response);
}

TEST(MapCodecsTest, RepliesOfAnotherTypeNameTheCodec) {
  // Each row holds the text expected as the error's source, the type that is sent, the type the
  // codec expects, and the decode call. The calls are wrapped in lambdas because each codec has
  // its own static function. Two rows swap the list types 106 and 117, whose bodies both start
  // with a count.
  testing::expectWrongRepliesRefused({
      {"MapGetCodec::ResponseParameters::decode", 101, 105,
       [](ClientMessage& m) { MapGetCodec::ResponseParameters::decode(m); }},
      {"MapValuesWithPagingPredicateCodec::ResponseParameters::decode", 106, 117,
       [](ClientMessage& m) { MapValuesWithPagingPredicateCodec::ResponseParameters::decode(m); }},
      {"MapKeySetCodec::ResponseParameters::decode", 117, 106,
       [](ClientMessage& m) { MapKeySetCodec::ResponseParameters::decode(m); }},
      {"MapForceUnlockCodec::ResponseParameters::decode", 101, 100,
       [](ClientMessage& m) { MapForceUnlockCodec::ResponseParameters::decode(m); }},
      {"MapAddEntryListenerToKeyCodec::ResponseParameters::decode", 101, 104,
       [](ClientMessage& m) { MapAddEntryListenerToKeyCodec::ResponseParameters::decode(m); }},
      {"MapAddEntryListenerWithPredicateCodec::ResponseParameters::decode", 100, 104,
       [](ClientMessage& m) { MapAddEntryListenerWithPredicateCodec::ResponseParameters::decode(m); }},
      {"MapRemoveEntryListenerCodec::ResponseParameters::decode", 104, 101,
       [](ClientMessage& m) { MapRemoveEntryListenerCodec::ResponseParameters::decode(m); }},
  });
}

TEST(MapCodecsTest, ListReplies) {
  std::unique_ptr<ClientMessage> none = FrameBytes(106).int32(0).message();
  EXPECT_TRUE(MapKeySetCodec::ResponseParameters::decode(*none).response.empty());
  std::unique_ptr<ClientMessage> noPairs = FrameBytes(117).int32(0).message();
  EXPECT_TRUE(MapEntrySetCodec::ResponseParameters::decode(*noPairs).response.empty());
  // Keys and values differ in fill or length. The pair filled from 20 stands before the one filled
  // from 10, so sorting the entries or exchanging key and value would be noticed.
  std::unique_ptr<ClientMessage> pairs = FrameBytes(117)
                                             .int32(2)
                                             .blob(blobOf(8, 20))
                                             .blob(blobOf(9, 21))
                                             .blob(blobOf(8, 10))
                                             .blob(blobOf(10, 11))
                                             .message();
  std::vector<std::pair<Data, Data> > entries =
      MapEntriesWithPredicateCodec::ResponseParameters::decode(*pairs).response;
  // Stops before the entries are indexed, in case the decoder returned fewer than two.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(blobOf(8, 20), *entries[0].first.toByteArray());
  EXPECT_EQ(blobOf(9, 21), *entries[0].second.toByteArray());
  EXPECT_EQ(blobOf(10, 11), *entries[1].second.toByteArray());
  // A negative size is handed on unchanged: the codec decodes the number and does not judge it.
  std::unique_ptr<ClientMessage> size = FrameBytes(102).int32(-1).message();
  EXPECT_EQ(-1, MapSizeCodec::ResponseParameters::decode(*size).response);
}

TEST(MapCodecsTest, ListCountsBeyondTheFrameAreRefusedBeforeAllocating) {
  // Just 12 bytes follow the count, one blob of 8 with its length. Even 3 asks for more than that.
  // A decoder that reserved memory for 2147483647 entries first could fail with an allocation
  // error, which is not the IOException wanted here.
  for (int32_t count : {-1, 3, 2147483647}) {
    std::unique_ptr<ClientMessage> keys = FrameBytes(106).int32(count).blob(blobOf(8)).message();
    EXPECT_THROW(MapKeySetCodec::ResponseParameters::decode(*keys), exception::IOException) << count;
    std::unique_ptr<ClientMessage> entries = FrameBytes(117).int32(count).blob(blobOf(8)).message();
    EXPECT_THROW(MapEntrySetCodec::ResponseParameters::decode(*entries), exception::IOException) << count;
  }
}

class EntryRecorder : public MapAddEntryListenerToKeyCodec::AbstractEventHandler {
 public:
  // The four blobs and the uuid are left unnamed and are not recorded. The blobs are owned by this
  // call and freed when it returns; type 32 with 7 entries is kept as "32/7".
  void handleEntry(std::unique_ptr<Data>, std::unique_ptr<Data>, std::unique_ptr<Data>, std::unique_ptr<Data>,
                   const int32_t& eventType, const std::string&, const int32_t& affected) override {
    calls.push_back(std::to_string(eventType) + "/" + std::to_string(affected));
  }
  std::vector<std::string> calls;
};

TEST(MapCodecsTest, EventDecodersDropOtherTypesWithOneWarning) {
  EntryRecorder handler;
  korvane::testing::StdoutCapture capture;
  // Type 204 is the set's item event, which this decoder must not hand on. The capture above has
  // to be in place first, or the warning would be missed.
  handler.handle(FrameBytes(204, 1, 0xC1).u8(1).string("u").int32(1).message());
  const std::string out = capture.text();
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_NE(
      std::string::npos,
      out.find("[MapAddEntryListenerToKeyCodec::AbstractEventHandler::handle] Unknown message type (204) "
               "received on event handler."))
      << out;
}

TEST(MapCodecsTest, MapWideEventsPassTheCount) {
  EntryRecorder handler;
  // Four null flags stand for the four blobs, all absent here. Then come the event type, the uuid
  // and the number of entries affected.
  handler.handle(FrameBytes(203, 1, 0xC1).u8(1).u8(1).u8(1).u8(1).int32(32).string("u").int32(7).message());
  EXPECT_EQ((std::vector<std::string>{"32/7"}), handler.calls);
  // The first blob has three bytes, a length that is refused. The rest of the event is well
  // formed, so this field alone must cause the error.
  EXPECT_THROW(handler.handle(FrameBytes(203, 1, 0xC1)
                                  .u8(0)
                                  .blob(blobOf(3))
                                  .u8(1)
                                  .u8(1)
                                  .u8(1)
                                  .int32(1)
                                  .string("u")
                                  .int32(0)
                                  .message()),
               exception::IllegalArgumentException);
  // The frame ends after two of the four flags, so the third read runs past the end.
  EXPECT_THROW(handler.handle(FrameBytes(203, 1, 0xC1).u8(1).u8(1).message()), exception::IOException);
  // The one recorded call comes from the good event at the start. Neither broken event reached the
  // handler.
  EXPECT_EQ(1u, handler.calls.size());
}

TEST(MapCodecsTest, ListenerCodecObjectsKeepTheirBlobs) {
  Data key = dataOf(blobOf(12));
  // The key is moved into the codec object, which keeps it for encoding, so the local variable is
  // not used after this.
  MapAddEntryListenerToKeyCodec toKey("m", std::move(key), false, 255, false);
  const Bytes expected = FrameBytes(0x011b).string("m").blob(blobOf(12)).u8(0).int32(255).u8(0).bytes();
  EXPECT_EQ(expected, frameOf(*toKey.encodeRequest()));
  // Encoding a second time must give the same frame. It would not if the first call had moved the
  // key out of the codec.
  EXPECT_EQ(expected, frameOf(*toKey.encodeRequest()));
  // The first flag is set here and off in the codec above, so its byte is seen with both values.
  // The predicate travels as a blob in the place where the other codec has its key.
  MapAddEntryListenerWithPredicateCodec withPredicate("m", dataOf(blobOf(9)), true, 255, false);
  EXPECT_EQ(FrameBytes(0x011a).string("m").blob(blobOf(9)).u8(1).int32(255).u8(0).bytes(),
            frameOf(*withPredicate.encodeRequest()));
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
