// The set, lock, semaphore, atomic-long and count-down-latch codecs: golden request frames, retryable marks,
// reply decoding and the item event 204.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/codec/AtomicLongAddAndGetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongCompareAndSetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongGetAndAddCodec.h"
#include "korvane/client/protocol/codec/AtomicLongGetAndSetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongSetCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchAwaitCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchCountDownCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchGetCountCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchTrySetCountCodec.h"
#include "korvane/client/protocol/codec/LockForceUnlockCodec.h"
#include "korvane/client/protocol/codec/LockGetLockCountCodec.h"
#include "korvane/client/protocol/codec/LockGetRemainingLeaseTimeCodec.h"
#include "korvane/client/protocol/codec/LockIsLockedByCurrentThreadCodec.h"
#include "korvane/client/protocol/codec/LockIsLockedCodec.h"
#include "korvane/client/protocol/codec/LockLockCodec.h"
#include "korvane/client/protocol/codec/LockTryLockCodec.h"
#include "korvane/client/protocol/codec/LockUnlockCodec.h"
#include "korvane/client/protocol/codec/SemaphoreAcquireCodec.h"
#include "korvane/client/protocol/codec/SemaphoreAvailablePermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreDrainPermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreInitCodec.h"
#include "korvane/client/protocol/codec/SemaphoreReducePermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreReleaseCodec.h"
#include "korvane/client/protocol/codec/SemaphoreTryAcquireCodec.h"
#include "korvane/client/protocol/codec/SetAddAllCodec.h"
#include "korvane/client/protocol/codec/SetAddCodec.h"
#include "korvane/client/protocol/codec/SetAddListenerCodec.h"
#include "korvane/client/protocol/codec/SetClearCodec.h"
#include "korvane/client/protocol/codec/SetCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/SetCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/SetContainsAllCodec.h"
#include "korvane/client/protocol/codec/SetContainsCodec.h"
#include "korvane/client/protocol/codec/SetGetAllCodec.h"
#include "korvane/client/protocol/codec/SetRemoveCodec.h"
#include "korvane/client/protocol/codec/SetRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/SetSizeCodec.h"
#include "korvane/client/serialization/pimpl/Data.h"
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

// Copies the bytes into a heap buffer, because Data takes its buffer over through a unique_ptr.
// The caller's array stays usable, so a test can build the request and the expected frame from the
// same blob.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// Checks the smallest set request twice: once by length and once byte by byte. The length is 22
// bytes of header, 4 for the string length and 1 for the letter, 27 in all.
TEST(DataStructureCodecsTest, SetSizeIsTheNameAlone) {
  std::unique_ptr<ClientMessage> request = SetSizeCodec::RequestParameters::encode("s");
  EXPECT_EQ(27, request->getFrameLength());
  // The name is spelled out as raw bytes here instead of through string(), so the string layout
  // itself is pinned: a four-byte little-endian length of 1, then 0x73 for "s".
  EXPECT_EQ(FrameBytes(0x0601).raw({1, 0, 0, 0, 0x73}).bytes(), frameOf(*request));
}

TEST(DataStructureCodecsTest, SetItemRequestsWriteTheNameThenTheItems) {
  const Bytes item = blobOf(9);
  // blob() writes a length field before the bytes, so the nine-byte item takes 13 bytes in the
  // frame.
  EXPECT_EQ(FrameBytes(0x0604).string("set").blob(item).bytes(),
            frameOf(*SetAddCodec::RequestParameters::encode("set", dataOf(item))));
  // An empty list is still written: the count field stays with the value 0 and nothing follows it.
  // That gives 22 + 4 + 3 + 4 = 33 bytes.
  std::vector<Data> none;
  std::unique_ptr<ClientMessage> empty = SetAddAllCodec::RequestParameters::encode("set", none);
  EXPECT_EQ(22 + 4 + 3 + 4, empty->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0606).string("set").int32(0).bytes(), frameOf(*empty));
  std::vector<Data> two;
  // The two items differ in length and in fill, so swapped items or a wrong length field would
  // change the frame.
  two.push_back(dataOf(blobOf(8, 1)));
  two.push_back(dataOf(blobOf(10, 2)));
  EXPECT_EQ(FrameBytes(0x0607).string("set").int32(2).blob(blobOf(8, 1)).blob(blobOf(10, 2)).bytes(),
            frameOf(*SetCompareAndRemoveAllCodec::RequestParameters::encode("set", two)));
  // The size is worked out without encoding. The items of 8 and 10 bytes take 12 and 14 with their
  // length fields, and the total is 59.
  EXPECT_EQ(22 + 4 + 3 + 4 + 12 + 14,
            SetCompareAndRetainAllCodec::RequestParameters::calculateDataSize("set", two));
}

// Pins the retry mark codec by codec. The set's reading requests, such as size and contains, are
// expected to be unmarked as well, unlike the reading lock and semaphore requests further down, so
// the mark cannot be derived from whether a request changes data.
TEST(DataStructureCodecsTest, OnlyTheListenerRemovalOfTheSetIsRetryable) {
  std::vector<Data> none;
  Data item = dataOf(blobOf(8));
  std::vector<std::unique_ptr<ClientMessage>> notRetryable;
  notRetryable.push_back(SetSizeCodec::RequestParameters::encode("s"));
  notRetryable.push_back(SetContainsCodec::RequestParameters::encode("s", item));
  notRetryable.push_back(SetContainsAllCodec::RequestParameters::encode("s", none));
  notRetryable.push_back(SetAddCodec::RequestParameters::encode("s", item));
  notRetryable.push_back(SetRemoveCodec::RequestParameters::encode("s", item));
  notRetryable.push_back(SetAddAllCodec::RequestParameters::encode("s", none));
  notRetryable.push_back(SetCompareAndRemoveAllCodec::RequestParameters::encode("s", none));
  notRetryable.push_back(SetCompareAndRetainAllCodec::RequestParameters::encode("s", none));
  notRetryable.push_back(SetClearCodec::RequestParameters::encode("s"));
  notRetryable.push_back(SetGetAllCodec::RequestParameters::encode("s"));
  // The listener codecs are objects built from their arguments, and encodeRequest() makes the
  // message. The returned message is owned by the vector and outlives the temporary codec.
  notRetryable.push_back(SetAddListenerCodec("s", true, false).encodeRequest());
  // The message type is printed on failure, since the loop would otherwise not tell which codec
  // broke the rule.
  for (const std::unique_ptr<ClientMessage>& m : notRetryable)
    EXPECT_FALSE(m->isRetryable()) << m->getMessageType();
  SetRemoveListenerCodec remove("s", "id");
  std::unique_ptr<ClientMessage> removal = remove.encodeRequest();
  EXPECT_TRUE(removal->isRetryable());
  // Both strings carry their own length, so the name "s" and the id "id" stay separable in the
  // frame.
  EXPECT_EQ(FrameBytes(0x060c).string("s").string("id").bytes(), frameOf(*removal));
  // The two flags take one byte each. They are given different values, true and false, so an
  // exchange of the two would show.
  EXPECT_EQ(FrameBytes(0x060b).string("s").u8(1).u8(0).bytes(),
            frameOf(*SetAddListenerCodec("s", true, false).encodeRequest()));
}

TEST(DataStructureCodecsTest, ItemListReplyIsBoundsChecked) {
  std::unique_ptr<ClientMessage> none = FrameBytes(106).int32(0).message();
  // A count of 0 is a valid reply and gives an empty vector, not an error.
  EXPECT_TRUE(SetGetAllCodec::ResponseParameters::decode(*none).response.empty());
  std::unique_ptr<ClientMessage> two = FrameBytes(106).int32(2).blob(blobOf(8)).blob(blobOf(11)).message();
  std::vector<Data> items = SetGetAllCodec::ResponseParameters::decode(*two).response;
  // ASSERT stops the test here on a wrong size, because items[1] below would otherwise read
  // outside the vector.
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(blobOf(11), *items[1].toByteArray());
  // A count larger than the frame, or negative, is refused instead of read past the end.
  std::unique_ptr<ClientMessage> lying = FrameBytes(106).int32(1000000).blob(blobOf(8)).message();
  // The frame holds one item of 8 bytes but claims a million. The check is made against the base
  // IException, so it fixes that decoding fails and not which kind of error it raises.
  EXPECT_THROW(SetGetAllCodec::ResponseParameters::decode(*lying), exception::IException);
  std::unique_ptr<ClientMessage> negative = FrameBytes(106).int32(-1).message();
  EXPECT_THROW(SetGetAllCodec::ResponseParameters::decode(*negative), exception::IException);
  std::unique_ptr<ClientMessage> wrong = FrameBytes(101).u8(1).message();
  // A try block is used instead of EXPECT_THROW because the fields of the exception are checked
  // too. FAIL() catches the case where decode returns normally.
  try {
    SetGetAllCodec::ResponseParameters::decode(*wrong);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    // The source text names the codec, and the two types tell what arrived and what was expected.
    // A boolean reply of type 101 must not be read as the item list of type 106.
    EXPECT_EQ("SetGetAllCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(101, e.getReceivedType());
    EXPECT_EQ(106, e.getExpectedType());
  }
  // A reply of type 100 has no body. There is no value to compare, so the check is that decode
  // does not throw: an exception that escapes would fail the test.
  std::unique_ptr<ClientMessage> cleared = FrameBytes(100).message();
  SetClearCodec::ResponseParameters::decode(*cleared);
}

class RecordingItemHandler : public SetAddListenerCodec::AbstractEventHandler {
 public:
  // The handler owns the item, which is destroyed when this method returns. What the tests compare
  // later is therefore copied into the fields first.
  void handleItem(std::unique_ptr<Data> item, const std::string& uuid, const int32_t& eventType) override {
    ++calls;
    present = static_cast<bool>(item);
    // A missing item and an empty one both give size 0, so a test has to look at present to tell
    // them apart.
    size = item ? item->totalSize() : 0;
    // The uuid and the type are joined with a space, so one comparison covers both: "member-1"
    // with type 2 becomes "member-1 2".
    text = uuid + " " + std::to_string(eventType);
  }
  int calls = 0;
  bool present = false;
  size_t size = 0;
  std::string text;
};

TEST(DataStructureCodecsTest, ItemEventsReadTheNullableItemThenUuidAndType) {
  RecordingItemHandler handler;
  // The leading byte is a null flag. With 1 no item follows and the uuid comes next; with 0 a
  // length and the item's bytes stand in between.
  handler.handle(FrameBytes(204, 3, 0xC1).u8(1).string("member-1").int32(2).message());
  EXPECT_EQ(1, handler.calls);
  EXPECT_FALSE(handler.present);
  EXPECT_EQ("member-1 2", handler.text);
  // The same handler object is used again, so the values left by the first event must be replaced,
  // present included.
  handler.handle(FrameBytes(204, 3, 0xC1).u8(0).blob(blobOf(12)).string("m").int32(1).message());
  EXPECT_TRUE(handler.present);
  EXPECT_EQ(12u, handler.size);
  EXPECT_EQ("m 1", handler.text);
  // An item of length 0 is present and empty.
  handler.handle(FrameBytes(204, 3, 0xC1).u8(0).blob({}).string("m").int32(1).message());
  EXPECT_TRUE(handler.present);
  EXPECT_EQ(0u, handler.size);
  // The count covers all three events of this test: each message led to exactly one call.
  EXPECT_EQ(3, handler.calls);
}

// Each message breaks at a different field. The handler must stay untouched in every case, which
// requires the decoder to read the whole event before it calls handleItem.
TEST(DataStructureCodecsTest, MalformedItemEventsNeverReachTheHandler) {
  RecordingItemHandler handler;
  // All five bytes are there, so this is not a read past the end. The length itself is refused for
  // an item, although 0 and 12 pass in the test above, and the error is an
  // IllegalArgumentException.
  EXPECT_THROW(handler.handle(FrameBytes(204, 3, 0xC1).u8(0).blob(blobOf(5)).string("m").int32(1).message()),
               exception::IllegalArgumentException);
  // The item claims 50 bytes and the frame ends right after the length field.
  EXPECT_THROW(handler.handle(FrameBytes(204, 3, 0xC1).u8(0).int32(50).message()), exception::IException);
  // The null flag and the uuid are complete but the event type is missing. A decoder that called
  // the handler before reading the type would show up in the count below.
  EXPECT_THROW(handler.handle(FrameBytes(204, 3, 0xC1).u8(1).string("m").message()), exception::IException);
  EXPECT_EQ(0, handler.calls);
}

TEST(DataStructureCodecsTest, OtherEventTypesAreLoggedAndDropped) {
  RecordingItemHandler handler;
  // The capture has to exist before handle() is called, or the log line would be written before
  // anything collects it.
  korvane::testing::StdoutCapture capture;
  // Type 203 is the map's entry event, and this handler accepts 204. An unknown type does not
  // throw: the call returns normally and leaves just the warning.
  handler.handle(FrameBytes(203, 3, 0xC1).u8(1).message());
  std::string out = capture.text();
  EXPECT_EQ(0, handler.calls);
  // The search is for a part of the output, so whatever the logger puts before or after the
  // message does not matter.
  EXPECT_NE(
      std::string::npos,
      out.find("[SetAddListenerCodec::AbstractEventHandler::handle] Unknown message type (203) received on "
               "event handler."));
}

TEST(DataStructureCodecsTest, LockRequestsMatchTheirGoldenFrames) {
  std::unique_ptr<ClientMessage> unlock = LockUnlockCodec::RequestParameters::encode("l", 5);
  // 22 header bytes, 5 for the name "l" with its length, and 8 for the number: 35.
  EXPECT_EQ(35, unlock->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0706).raw({1, 0, 0, 0, 0x6c}).int64(5).bytes(), frameOf(*unlock));
  // The -1 becomes eight 0xff bytes and goes before the 5. If it were widened from 32 bits without
  // its sign, the upper four bytes would be zero.
  EXPECT_EQ(FrameBytes(0x0705).string("l").raw(Bytes(8, 0xff)).int64(5).bytes(),
            frameOf(*LockLockCodec::RequestParameters::encode("l", -1, 5)));
  // Each of the three numbers takes eight bytes in argument order. 2147483647 fills the lower four
  // bytes up to the sign bit, and the upper four must remain zero.
  EXPECT_EQ(FrameBytes(0x0708)
                .string("l")
                .raw({5, 0, 0, 0, 0, 0, 0, 0})
                .raw({0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0})
                .raw(Bytes(8, 0))
                .bytes(),
            frameOf(*LockTryLockCodec::RequestParameters::encode("l", 5, 2147483647, 0)));
}

TEST(DataStructureCodecsTest, ReadingLockAndSemaphoreRequestsAreTheRetryableOnes) {
  // The request is a unique_ptr, so a Case can be moved but not copied. That is why the table is a
  // plain array filled in place and the loop below takes each entry by reference.
  struct Case {
    std::unique_ptr<ClientMessage> request;
    uint16_t type;
    bool retryable;
  };
  // The mark belongs to the codec and not to the argument: AtomicLongGetAndAdd with 0 changes
  // nothing, yet it is expected to be unmarked. The latch's await is unmarked too, while its
  // get-count is marked. A new codec of these groups needs its own row with type and mark.
  Case cases[] = {
      {LockIsLockedCodec::RequestParameters::encode("l"), 0x0701, true},
      {LockIsLockedByCurrentThreadCodec::RequestParameters::encode("l", 1), 0x0702, true},
      {LockGetLockCountCodec::RequestParameters::encode("l"), 0x0703, true},
      {LockGetRemainingLeaseTimeCodec::RequestParameters::encode("l"), 0x0704, true},
      {LockLockCodec::RequestParameters::encode("l", -1, 1), 0x0705, false},
      {LockUnlockCodec::RequestParameters::encode("l", 1), 0x0706, false},
      {LockForceUnlockCodec::RequestParameters::encode("l"), 0x0707, false},
      {LockTryLockCodec::RequestParameters::encode("l", 1, 1, 0), 0x0708, false},
      {SemaphoreInitCodec::RequestParameters::encode("s", 1), 0x0d01, false},
      {SemaphoreAcquireCodec::RequestParameters::encode("s", 1), 0x0d02, false},
      {SemaphoreAvailablePermitsCodec::RequestParameters::encode("s"), 0x0d03, true},
      {SemaphoreDrainPermitsCodec::RequestParameters::encode("s"), 0x0d04, false},
      {SemaphoreReducePermitsCodec::RequestParameters::encode("s", 1), 0x0d05, false},
      {SemaphoreReleaseCodec::RequestParameters::encode("s", 1), 0x0d06, false},
      {SemaphoreTryAcquireCodec::RequestParameters::encode("s", 1, 0), 0x0d07, false},
      {AtomicLongAddAndGetCodec::RequestParameters::encode("a", 1), 0x0a05, false},
      {AtomicLongCompareAndSetCodec::RequestParameters::encode("a", 1, 2), 0x0a06, false},
      {AtomicLongGetAndAddCodec::RequestParameters::encode("a", 0), 0x0a09, false},
      {AtomicLongGetAndSetCodec::RequestParameters::encode("a", 1), 0x0a0a, false},
      {AtomicLongSetCodec::RequestParameters::encode("a", 1), 0x0a0d, false},
      {CountDownLatchAwaitCodec::RequestParameters::encode("c", 1), 0x0c01, false},
      {CountDownLatchCountDownCodec::RequestParameters::encode("c"), 0x0c02, false},
      {CountDownLatchGetCountCodec::RequestParameters::encode("c"), 0x0c03, true},
      {CountDownLatchTrySetCountCodec::RequestParameters::encode("c", 1), 0x0c04, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, c.request->getMessageType());
    // std::hex prints the type as it is written in the table, so a failing row can be found by its
    // number.
    EXPECT_EQ(c.retryable, c.request->isRetryable()) << std::hex << c.type;
  }
}

TEST(DataStructureCodecsTest, SemaphoreRequestsWritePermitsAndTimeOut) {
  // The permits take four bytes and the timeout eight, in that order. The value 250 would fit in
  // either width, so it is the frame comparison that fixes the widths.
  EXPECT_EQ(FrameBytes(0x0d07).string("s").int32(3).int64(250).bytes(),
            frameOf(*SemaphoreTryAcquireCodec::RequestParameters::encode("s", 3, 250)));
  // 22 + 4 + 1 + 4 + 8 = 39, computed from the same arguments as the frame above.
  EXPECT_EQ(22 + 4 + 1 + 4 + 8, SemaphoreTryAcquireCodec::RequestParameters::calculateDataSize("s", 3, 250));
  EXPECT_EQ(FrameBytes(0x0d05).string("s").int32(2).bytes(),
            frameOf(*SemaphoreReducePermitsCodec::RequestParameters::encode("s", 2)));
  std::unique_ptr<ClientMessage> drained = FrameBytes(102).int32(4).message();
  // Draining returns an int32, carried by reply type 102.
  EXPECT_EQ(4, SemaphoreDrainPermitsCodec::ResponseParameters::decode(*drained).response);
  // This body is one byte long. The type is checked before the value is read, so the error is
  // about the type and not about a frame that is too short.
  std::unique_ptr<ClientMessage> wrong = FrameBytes(101).u8(1).message();
  try {
    SemaphoreDrainPermitsCodec::ResponseParameters::decode(*wrong);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("SemaphoreDrainPermitsCodec::ResponseParameters::decode", e.getSource());
  }
}

TEST(DataStructureCodecsTest, AtomicLongAndLatchFramesAndReplies) {
  std::unique_ptr<ClientMessage> cas = AtomicLongCompareAndSetCodec::RequestParameters::encode("a", 1, 2);
  // Two 64-bit values follow the name: 22 + 5 + 16 = 43.
  EXPECT_EQ(43, cas->getFrameLength());
  // The expected value 1 comes before the new value 2. Exchanging them would leave the length the
  // same, so the bytes are compared as well.
  EXPECT_EQ(FrameBytes(0x0a06).raw({1, 0, 0, 0, 0x61}).int64(1).int64(2).bytes(), frameOf(*cas));
  EXPECT_EQ(FrameBytes(0x0a05).string("a").raw(Bytes(8, 0xff)).bytes(),
            frameOf(*AtomicLongAddAndGetCodec::RequestParameters::encode("a", -1)));
  // The lower 32 bits of this value are all zero, so a decoder that cut it to an int would return
  // 0.
  std::unique_ptr<ClientMessage> big = FrameBytes(103).int64(int64_t(1) << 40).message();
  EXPECT_EQ(int64_t(1) << 40, AtomicLongGetAndAddCodec::ResponseParameters::decode(*big).response);

  std::unique_ptr<ClientMessage> countDown = CountDownLatchCountDownCodec::RequestParameters::encode("c");
  EXPECT_EQ(27, countDown->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0c02).string("c").bytes(), frameOf(*countDown));
  std::unique_ptr<ClientMessage> done = FrameBytes(100).message();
  // Counting down is answered by the bodiless reply of type 100, so returning without an exception
  // is the whole result.
  CountDownLatchCountDownCodec::ResponseParameters::decode(*done);
  EXPECT_EQ(FrameBytes(0x0c01).string("c").int64(1500).bytes(),
            frameOf(*CountDownLatchAwaitCodec::RequestParameters::encode("c", 1500)));
  // An int reply of 0 could pass for "false" if the type were ignored. The latch's await takes its
  // boolean from type 101 alone.
  std::unique_ptr<ClientMessage> wrong = FrameBytes(102).int32(0).message();
  try {
    CountDownLatchAwaitCodec::ResponseParameters::decode(*wrong);
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("CountDownLatchAwaitCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(102, e.getReceivedType());
    EXPECT_EQ(101, e.getExpectedType());
  }
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
