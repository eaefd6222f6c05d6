// The queue and list codecs: golden request frames, retryable marks, reply decoding and item events 204.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/codec/ListAddAllCodec.h"
#include "korvane/client/protocol/codec/ListAddAllWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListAddCodec.h"
#include "korvane/client/protocol/codec/ListAddListenerCodec.h"
#include "korvane/client/protocol/codec/ListAddWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListClearCodec.h"
#include "korvane/client/protocol/codec/ListCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/ListCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/ListContainsAllCodec.h"
#include "korvane/client/protocol/codec/ListContainsCodec.h"
#include "korvane/client/protocol/codec/ListGetAllCodec.h"
#include "korvane/client/protocol/codec/ListGetCodec.h"
#include "korvane/client/protocol/codec/ListIndexOfCodec.h"
#include "korvane/client/protocol/codec/ListIsEmptyCodec.h"
#include "korvane/client/protocol/codec/ListIteratorCodec.h"
#include "korvane/client/protocol/codec/ListLastIndexOfCodec.h"
#include "korvane/client/protocol/codec/ListListIteratorCodec.h"
#include "korvane/client/protocol/codec/ListRemoveCodec.h"
#include "korvane/client/protocol/codec/ListRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/ListRemoveWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListSetCodec.h"
#include "korvane/client/protocol/codec/ListSizeCodec.h"
#include "korvane/client/protocol/codec/ListSubCodec.h"
#include "korvane/client/protocol/codec/QueueAddAllCodec.h"
#include "korvane/client/protocol/codec/QueueAddListenerCodec.h"
#include "korvane/client/protocol/codec/QueueClearCodec.h"
#include "korvane/client/protocol/codec/QueueCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/QueueCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/QueueContainsAllCodec.h"
#include "korvane/client/protocol/codec/QueueContainsCodec.h"
#include "korvane/client/protocol/codec/QueueDrainToCodec.h"
#include "korvane/client/protocol/codec/QueueDrainToMaxSizeCodec.h"
#include "korvane/client/protocol/codec/QueueIsEmptyCodec.h"
#include "korvane/client/protocol/codec/QueueIteratorCodec.h"
#include "korvane/client/protocol/codec/QueueOfferCodec.h"
#include "korvane/client/protocol/codec/QueuePeekCodec.h"
#include "korvane/client/protocol/codec/QueuePollCodec.h"
#include "korvane/client/protocol/codec/QueuePutCodec.h"
#include "korvane/client/protocol/codec/QueueRemainingCapacityCodec.h"
#include "korvane/client/protocol/codec/QueueRemoveCodec.h"
#include "korvane/client/protocol/codec/QueueRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/QueueSizeCodec.h"
#include "korvane/client/protocol/codec/QueueTakeCodec.h"
#include "korvane/client/protocol/codec/SetIsEmptyCodec.h"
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

// Copies the given bytes into a heap vector that the returned Data owns, so the caller's vector,
// often a temporary such as blobOf(12), need not outlive the item.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

// Compares whole frames byte for byte, so a field that is missing, widened or out of order fails
// here even when the total length stays right.
TEST(QueueListCodecsTest, QueueOfferFrameIsHeaderNameItemAndTimeout) {
  std::unique_ptr<ClientMessage> offer =
      QueueOfferCodec::RequestParameters::encode("q", dataOf(blobOf(12)), 0);
  // The header takes 22 bytes, "q" takes 5 (a 4-byte length and one character), the item takes 16
  // (a 4-byte length and 12 bytes) and the timeout takes 8, which makes 51.
  EXPECT_EQ(51, offer->getFrameLength());
  EXPECT_EQ(22 + 5 + 16 + 8,
            QueueOfferCodec::RequestParameters::calculateDataSize("q", dataOf(blobOf(12)), 0));
  // FrameBytes writes the expected fields in wire order after the message type: name, item, then
  // the timeout as 64 bits even when it is 0.
  EXPECT_EQ(FrameBytes(0x0301).string("q").blob(blobOf(12)).int64(0).bytes(), frameOf(*offer));
  EXPECT_FALSE(offer->isRetryable());
  // Time-outs travel as 64-bit values, the sign kept.
  EXPECT_EQ(FrameBytes(0x0305).string("q").int64(1500).bytes(),
            frameOf(*QueuePollCodec::RequestParameters::encode("q", 1500)));
  // A 64-bit -1 is eight 0xff bytes. An encoder that narrowed the timeout to 32 bits and widened
  // it again without the sign would leave four zero bytes here.
  EXPECT_EQ(FrameBytes(0x0305).string("q").raw(Bytes(8, 0xff)).bytes(),
            frameOf(*QueuePollCodec::RequestParameters::encode("q", -1)));
  // Unlike the timeouts above, the maximum size is a 32-bit field, so this frame is 4 bytes
  // shorter than a poll on the same queue.
  EXPECT_EQ(FrameBytes(0x030a).string("q").int32(7).bytes(),
            frameOf(*QueueDrainToMaxSizeCodec::RequestParameters::encode("q", 7)));
}

// Covers the 32-bit fields that sit between the name and the items. Where a request has both an
// index and a collection, the index comes before the count.
TEST(QueueListCodecsTest, BulkRequestsWriteTheCountThenTheItems) {
  std::vector<Data> none;
  // An empty collection still writes its count: the frame ends with a 32-bit 0 and has no item
  // bytes after it.
  EXPECT_EQ(FrameBytes(0x0310).string("q").int32(0).bytes(),
            frameOf(*QueueAddAllCodec::RequestParameters::encode("q", none)));
  // The two items differ in length, 8 and 9 bytes, so swapping them changes the frame. After the
  // count they take (4 + 8) + (4 + 9) = 25 bytes.
  std::vector<Data> two;
  two.push_back(dataOf(blobOf(8, 1)));
  two.push_back(dataOf(blobOf(9, 2)));
  EXPECT_EQ(FrameBytes(0x030d).string("q").int32(2).blob(blobOf(8, 1)).blob(blobOf(9, 2)).bytes(),
            frameOf(*QueueCompareAndRemoveAllCodec::RequestParameters::encode("q", two)));
  // The 3 is the index and the 0 is the item count. Exchanging the two would still give a frame of
  // the same length, which is why the bytes are compared.
  EXPECT_EQ(FrameBytes(0x050e).string("l").int32(3).int32(0).bytes(),
            frameOf(*ListAddAllWithIndexCodec::RequestParameters::encode("l", 3, none)));
  // Both bounds are plain 32-bit fields in argument order. They differ, 0 and 2, so that an
  // exchange shows.
  EXPECT_EQ(FrameBytes(0x0515).string("l").int32(0).int32(2).bytes(),
            frameOf(*ListSubCodec::RequestParameters::encode("l", 0, 2)));
  EXPECT_EQ(FrameBytes(0x0510).string("l").int32(4).blob(blobOf(8)).bytes(),
            frameOf(*ListSetCodec::RequestParameters::encode("l", 4, dataOf(blobOf(8)))));
  std::unique_ptr<ClientMessage> iterator = ListListIteratorCodec::RequestParameters::encode("l", 5);
  // 22 header bytes, 5 for the name "l" and 4 for the index make 31.
  EXPECT_EQ(31, iterator->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0517).string("l").int32(5).bytes(), frameOf(*iterator));
}

// Builds one request per table row and then checks its retryable mark. In these rows the list
// requests that read are retryable and those that change the list are not, while queue requests
// are not retryable even when they read, as with size and peek. Removing a listener is retryable
// for both.
TEST(QueueListCodecsTest, RetryableMarksFollowTheTables) {
  Data item = dataOf(blobOf(8));
  std::vector<Data> none;
  // Holding a unique_ptr makes a Case movable but not copyable, so the table cannot be filled from
  // an initializer list, which copies its elements. The add lambda moves the rows in one at a time
  // instead.
  struct Case {
    std::unique_ptr<ClientMessage> request;
    bool retryable;
  };
  std::vector<Case> cases;
  auto add = [&cases](std::unique_ptr<ClientMessage> m, bool r) { cases.push_back(Case{std::move(m), r}); };
  add(QueueOfferCodec::RequestParameters::encode("q", item, 0), false);
  add(QueuePutCodec::RequestParameters::encode("q", item), false);
  add(QueueSizeCodec::RequestParameters::encode("q"), false);
  add(QueueRemoveCodec::RequestParameters::encode("q", item), false);
  add(QueuePollCodec::RequestParameters::encode("q", 0), false);
  add(QueueTakeCodec::RequestParameters::encode("q"), false);
  add(QueuePeekCodec::RequestParameters::encode("q"), false);
  add(QueueIteratorCodec::RequestParameters::encode("q"), false);
  add(QueueDrainToCodec::RequestParameters::encode("q"), false);
  add(QueueDrainToMaxSizeCodec::RequestParameters::encode("q", 1), false);
  add(QueueContainsCodec::RequestParameters::encode("q", item), false);
  add(QueueContainsAllCodec::RequestParameters::encode("q", none), false);
  add(QueueCompareAndRemoveAllCodec::RequestParameters::encode("q", none), false);
  add(QueueCompareAndRetainAllCodec::RequestParameters::encode("q", none), false);
  add(QueueClearCodec::RequestParameters::encode("q"), false);
  add(QueueAddAllCodec::RequestParameters::encode("q", none), false);
  // The listener codecs are objects that keep their arguments and encode through encodeRequest(),
  // unlike the static encode() of the other requests.
  add(QueueAddListenerCodec("q", true, false).encodeRequest(), false);
  add(QueueRemoveListenerCodec("q", "id").encodeRequest(), true);
  add(QueueRemainingCapacityCodec::RequestParameters::encode("q"), false);
  add(QueueIsEmptyCodec::RequestParameters::encode("q"), false);
  // The set request stands with the queue rows: its isEmpty is not retryable, while the list's
  // isEmpty further down is.
  add(SetIsEmptyCodec::RequestParameters::encode("s"), false);
  add(ListSizeCodec::RequestParameters::encode("l"), true);
  add(ListContainsCodec::RequestParameters::encode("l", item), true);
  add(ListContainsAllCodec::RequestParameters::encode("l", none), true);
  add(ListAddCodec::RequestParameters::encode("l", item), false);
  add(ListRemoveCodec::RequestParameters::encode("l", item), false);
  add(ListAddAllCodec::RequestParameters::encode("l", none), false);
  add(ListCompareAndRemoveAllCodec::RequestParameters::encode("l", none), false);
  add(ListCompareAndRetainAllCodec::RequestParameters::encode("l", none), false);
  add(ListClearCodec::RequestParameters::encode("l"), false);
  add(ListGetAllCodec::RequestParameters::encode("l"), true);
  add(ListAddListenerCodec("l", true, false).encodeRequest(), false);
  add(ListRemoveListenerCodec("l", "id").encodeRequest(), true);
  add(ListIsEmptyCodec::RequestParameters::encode("l"), true);
  add(ListAddAllWithIndexCodec::RequestParameters::encode("l", 0, none), false);
  add(ListGetCodec::RequestParameters::encode("l", 0), true);
  add(ListSetCodec::RequestParameters::encode("l", 0, item), false);
  add(ListAddWithIndexCodec::RequestParameters::encode("l", 0, item), false);
  add(ListRemoveWithIndexCodec::RequestParameters::encode("l", 0), false);
  add(ListLastIndexOfCodec::RequestParameters::encode("l", item), true);
  add(ListIndexOfCodec::RequestParameters::encode("l", item), true);
  add(ListSubCodec::RequestParameters::encode("l", 0, 1), true);
  add(ListIteratorCodec::RequestParameters::encode("l"), true);
  add(ListListIteratorCodec::RequestParameters::encode("l", 0), true);
  for (const Case& c : cases) {
    // The rows carry no name, so a failure prints the message type in hex, the base used for the
    // request types in this test file. A failing queue offer shows as 301.
    EXPECT_EQ(c.retryable, c.request->isRetryable()) << std::hex << c.request->getMessageType();
    // The mask keeps bits 0x80 and 0x40 and both must be set on each request. Other flag bits are
    // ignored here.
    EXPECT_EQ(0xC0, c.request->getFlags() & 0xC0) << std::hex << c.request->getMessageType();
  }
  // The two booleans follow the name as one byte each, in constructor order: true gives 1, false
  // gives 0. They differ, so an exchange would be seen.
  EXPECT_EQ(FrameBytes(0x0311).string("q").u8(1).u8(0).bytes(),
            frameOf(*QueueAddListenerCodec("q", true, false).encodeRequest()));
  // The codec starts with "old" and the setter replaces it. The frame must carry "new", which
  // shows that encodeRequest() uses the id held at the time of the call and not the one given at
  // construction.
  QueueRemoveListenerCodec remove("q", "old");
  remove.setRegistrationId("new");
  EXPECT_EQ("new", remove.getRegistrationId());
  EXPECT_EQ(FrameBytes(0x0312).string("q").string("new").bytes(), frameOf(*remove.encodeRequest()));
}

// Reply types are shared between operations: 105 carries a nullable item, 106 a list of items and
// 102 a 32-bit number. Each shape is therefore tried through a few codecs from both families.
TEST(QueueListCodecsTest, RepliesDecodeNullableItemsListsAndNumbers) {
  // The leading byte of a 105 reply is a null flag: 1 means no item and nothing follows, 0 means
  // an item follows. The decoder turns 1 into an empty pointer.
  std::unique_ptr<ClientMessage> absent = FrameBytes(105).u8(1).message();
  EXPECT_FALSE(QueuePollCodec::ResponseParameters::decode(*absent).response);
  std::unique_ptr<ClientMessage> absentItem = FrameBytes(105).u8(1).message();
  EXPECT_FALSE(ListGetCodec::ResponseParameters::decode(*absentItem).response);
  std::unique_ptr<ClientMessage> present = FrameBytes(105).u8(0).blob(blobOf(9)).message();
  std::unique_ptr<Data> item = ListSetCodec::ResponseParameters::decode(*present).response;
  // Stops the test on an empty pointer, because the next line dereferences it.
  ASSERT_TRUE(item);
  EXPECT_EQ(blobOf(9), *item->toByteArray());
  std::unique_ptr<ClientMessage> empty = FrameBytes(106).int32(0).message();
  EXPECT_TRUE(QueueDrainToCodec::ResponseParameters::decode(*empty).response.empty());
  // The items have different lengths, so reading the second one correctly depends on the decoder
  // having stepped over the 4 + 8 bytes of the first.
  std::unique_ptr<ClientMessage> two = FrameBytes(106).int32(2).blob(blobOf(8)).blob(blobOf(10)).message();
  std::vector<Data> items = ListSubCodec::ResponseParameters::decode(*two).response;
  // Fatal on a wrong size, since items[1] would otherwise be read out of range.
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(blobOf(10), *items[1].toByteArray());
  // The number is signed: the index reply must come back as -1 and not as a large positive value.
  std::unique_ptr<ClientMessage> count = FrameBytes(102).int32(-1).message();
  EXPECT_EQ(-1, ListIndexOfCodec::ResponseParameters::decode(*count).response);
  // A count past the frame is refused, not read.
  std::unique_ptr<ClientMessage> lying = FrameBytes(106).int32(1000000).blob(blobOf(8)).message();
  // The count claims 1000000 items, but only one item of 4 + 8 bytes follows it.
  EXPECT_THROW(QueueIteratorCodec::ResponseParameters::decode(*lying), exception::IException);
}

// Type 100 differs from the type each listed decoder expects, so all of them must refuse it. The
// exception must carry the decoder's own name and both types.
TEST(QueueListCodecsTest, AReplyOfAnotherTypeNamesTheDecoder) {
  struct Case {
    std::string source;
    int32_t expected;
    // Wrapping each call in a lambda that drops the result gives decoders with different return
    // types one common signature.
    std::function<void(ClientMessage&)> decode;
  };
  const std::vector<Case> cases = {
      {"QueueOfferCodec::ResponseParameters::decode", 101,
       [](ClientMessage& m) { QueueOfferCodec::ResponseParameters::decode(m); }},
      {"QueuePeekCodec::ResponseParameters::decode", 105,
       [](ClientMessage& m) { QueuePeekCodec::ResponseParameters::decode(m); }},
      {"QueueDrainToCodec::ResponseParameters::decode", 106,
       [](ClientMessage& m) { QueueDrainToCodec::ResponseParameters::decode(m); }},
      {"ListGetCodec::ResponseParameters::decode", 105,
       [](ClientMessage& m) { ListGetCodec::ResponseParameters::decode(m); }},
      {"ListSizeCodec::ResponseParameters::decode", 102,
       [](ClientMessage& m) { ListSizeCodec::ResponseParameters::decode(m); }},
  };
  for (const Case& c : cases) {
    // The frame has no payload at all, so a decoder has to check the type before it reads a field
    // to end in the expected exception.
    std::unique_ptr<ClientMessage> wrong = FrameBytes(100).message();
    try {
      // Returning normally is the failure. An exception of another kind is not caught below and is
      // reported by the test framework.
      c.decode(*wrong);
      ADD_FAILURE() << c.source;
    } catch (const exception::UnexpectedMessageTypeException& e) {
      EXPECT_EQ(c.source, e.getSource());
      EXPECT_EQ(100, e.getReceivedType());
      EXPECT_EQ(c.expected, e.getExpectedType());
    }
  }
}

// Records the item events its codec decodes.
template <typename Base>
class RecordingHandler : public Base {
 public:
  // A null item is a valid event, so it is recorded as "none" instead of being dereferenced. The
  // text keeps the latest event, while calls counts them all: an item of 12 bytes from "m-1" with
  // type 1 is recorded as "12 m-1 1".
  void handleItem(std::unique_ptr<Data> item, const std::string& uuid, const int32_t& eventType) override {
    ++calls;
    text = (item ? std::to_string(item->totalSize()) : std::string("none")) + " " + uuid + " " +
           std::to_string(eventType);
  }
  int calls = 0;
  std::string text;
};

// Feeds one handler a sequence of frames: two valid events, an unknown type and a truncated event.
// The call count carries over from step to step, so the order matters. Base is the codec's event
// handler, and codecName is the name its warning must contain.
template <typename Base>
void expectItemEvents(const std::string& codecName) {
  RecordingHandler<Base> handler;
  handler.handle(FrameBytes(204, 3, 0xC1).u8(0).blob(blobOf(12)).string("m-1").int32(1).message());
  EXPECT_EQ("12 m-1 1", handler.text);
  // With the null flag at 1 no item bytes follow, so the member id comes straight after the flag.
  handler.handle(FrameBytes(204, 3, 0xC1).u8(1).string("m-2").int32(2).message());
  EXPECT_EQ("none m-2 2", handler.text);
  EXPECT_EQ(2, handler.calls);
  // Declared after the valid events and just before the unknown one, so the text examined below
  // belongs to the unknown message.
  korvane::testing::StdoutCapture capture;
  handler.handle(FrameBytes(203, 3, 0xC1).u8(1).message());
  std::string out = capture.text();
  // Type 203 is not an item event. The handler logs it and returns without throwing, and the count
  // stays at 2.
  EXPECT_EQ(2, handler.calls);
  EXPECT_NE(std::string::npos, out.find("WARNING"));
  EXPECT_NE(std::string::npos,
            out.find("[" + codecName +
                     "::AbstractEventHandler::handle] Unknown message type (203) received on "
                     "event handler."));
  // A truncated event never reaches the handler.
  EXPECT_THROW(handler.handle(FrameBytes(204, 3, 0xC1).u8(0).int32(50).message()), exception::IException);
  // The truncated item announces 50 bytes and has none, so decoding fails before handleItem is
  // called and the count is still 2.
  EXPECT_EQ(2, handler.calls);
}

TEST(QueueListCodecsTest, QueueItemEventsReachHandleItem) {
  // The name is passed as text because the warning is matched literally and must name this codec,
  // not the list codec with the same event format.
  expectItemEvents<QueueAddListenerCodec::AbstractEventHandler>("QueueAddListenerCodec");
}

TEST(QueueListCodecsTest, ListItemEventsReachHandleItem) {
  expectItemEvents<ListAddListenerCodec::AbstractEventHandler>("ListAddListenerCodec");
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
