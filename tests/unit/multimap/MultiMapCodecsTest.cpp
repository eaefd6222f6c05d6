// The multimap codecs: golden request frames, the retryable set, reply decoding and its errors, the
// listener codec objects and the entry-event decoders of both listener forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/MultimapCodecs.h"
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

// Copies the bytes into a vector that the Data then owns, so one expected blob can serve for both
// the request and the golden frame.
Data dataOf(const Bytes& bytes) { return Data(std::unique_ptr<Bytes>(new Bytes(bytes))); }

TEST(MultiMapCodecsTest, PutIsTheWorkedExampleFrame) {
  const Data key = dataOf(blobOf(12));
  const Data value = dataOf(blobOf(12, 50));
  std::unique_ptr<ClientMessage> put = MultiMapPutCodec::RequestParameters::encode("mm", key, value, 7);
  // The length adds up as a 22-byte header, 4 + 2 for the name, 4 + 12 for each of the two blobs
  // and 8 for the thread id: 22 + 6 + 32 + 8 = 68.
  EXPECT_EQ(68, put->getFrameLength());
  // The computed size covers the whole frame, header included, and has to match what encode
  // writes; a new field must be added in both places.
  EXPECT_EQ(68, MultiMapPutCodec::RequestParameters::calculateDataSize("mm", key, value, 7));
  EXPECT_EQ(FrameBytes(0x0201).string("mm").blob(blobOf(12)).blob(blobOf(12, 50)).int64(7).bytes(),
            frameOf(*put));
  EXPECT_EQ(0xC0, put->getFlags());
  EXPECT_FALSE(put->isRetryable());
  EXPECT_EQ(12u, key.totalSize()) << "encoding leaves the blobs as they are";
}

TEST(MultiMapCodecsTest, KeyRequestsWriteThreadIdThenLeaseThenTimeout) {
  const Data key = dataOf(blobOf(12));
  // Three int64 fields follow the key. Their values 7, 2147483647 and 0 all differ, so swapping
  // two of them in the encoder would change the bytes. The length is 22 + 6 + 16 + 24 = 68.
  std::unique_ptr<ClientMessage> tryLock =
      MultiMapTryLockCodec::RequestParameters::encode("mm", key, 7, 2147483647, 0);
  EXPECT_EQ(68, tryLock->getFrameLength());
  EXPECT_EQ(FrameBytes(0x0211).string("mm").blob(blobOf(12)).int64(7).int64(2147483647).int64(0).bytes(),
            frameOf(*tryLock));
  EXPECT_EQ(FrameBytes(0x0210).string("mm").blob(blobOf(12)).int64(-3).int64(-5).bytes(),
            frameOf(*MultiMapLockCodec::RequestParameters::encode("mm", key, -3, -5)))
      << "negative thread ids and leases travel sign-extended";
  EXPECT_EQ(FrameBytes(0x0213).string("mm").blob(blobOf(12)).int64(7).bytes(),
            frameOf(*MultiMapUnlockCodec::RequestParameters::encode("mm", key, 7)));
  EXPECT_EQ(FrameBytes(0x0214).string("mm").blob(blobOf(12)).bytes(),
            frameOf(*MultiMapForceUnlockCodec::RequestParameters::encode("mm", key)));
  EXPECT_EQ(FrameBytes(0x0212).string("mm").blob(blobOf(12)).bytes(),
            frameOf(*MultiMapIsLockedCodec::RequestParameters::encode("mm", key)));
  // This value is shorter than the key, 9 bytes against 12, so a codec that wrote the two in the
  // wrong order would not match.
  const Data value = dataOf(blobOf(9, 1));
  EXPECT_EQ(FrameBytes(0x0215).string("mm").blob(blobOf(12)).blob(blobOf(9, 1)).int64(7).bytes(),
            frameOf(*MultiMapRemoveEntryCodec::RequestParameters::encode("mm", key, value, 7)));
  EXPECT_EQ(FrameBytes(0x0209).string("mm").blob(blobOf(12)).blob(blobOf(9, 1)).int64(7).bytes(),
            frameOf(*MultiMapContainsEntryCodec::RequestParameters::encode("mm", key, value, 7)));
  EXPECT_EQ(FrameBytes(0x0208).string("mm").blob(blobOf(9, 1)).bytes(),
            frameOf(*MultiMapContainsValueCodec::RequestParameters::encode("mm", value)));
  // The shortest request: only the name follows the header.
  EXPECT_EQ(FrameBytes(0x020a).string("mm").bytes(),
            frameOf(*MultiMapSizeCodec::RequestParameters::encode("mm")));
}

// A retryable request may be sent again when its outcome is unknown. Repeating a read changes
// nothing, while a put or a lock sent twice could take effect twice, so a wrong flag here matters.
TEST(MultiMapCodecsTest, ExactlyTheReadingRequestsAndTheListenerRemovalAreRetryable) {
  const Data key = dataOf(blobOf(8));
  const Data value = dataOf(blobOf(8));
  struct Case {
    const char* name;
    std::unique_ptr<ClientMessage> request;
    bool retryable;
  };
  // The rows stand in order of message type, from 0x0201 for put to 0x0215 for removeEntry, and
  // the loop relies on it. This is a plain array because the unique_ptr makes Case move-only, and
  // a vector would have to copy the rows out of its initializer list.
  Case cases[] = {
      {"put", MultiMapPutCodec::RequestParameters::encode("mm", key, value, 1), false},
      {"get", MultiMapGetCodec::RequestParameters::encode("mm", key, 1), true},
      {"remove", MultiMapRemoveCodec::RequestParameters::encode("mm", key, 1), false},
      {"keySet", MultiMapKeySetCodec::RequestParameters::encode("mm"), true},
      {"values", MultiMapValuesCodec::RequestParameters::encode("mm"), true},
      {"entrySet", MultiMapEntrySetCodec::RequestParameters::encode("mm"), true},
      {"containsKey", MultiMapContainsKeyCodec::RequestParameters::encode("mm", key, 1), true},
      {"containsValue", MultiMapContainsValueCodec::RequestParameters::encode("mm", value), true},
      {"containsEntry", MultiMapContainsEntryCodec::RequestParameters::encode("mm", key, value, 1), true},
      {"size", MultiMapSizeCodec::RequestParameters::encode("mm"), true},
      {"clear", MultiMapClearCodec::RequestParameters::encode("mm"), false},
      {"valueCount", MultiMapValueCountCodec::RequestParameters::encode("mm", key, 1), true},
      {"addToKey", MultiMapAddEntryListenerToKeyCodec::RequestParameters::encode("mm", key, true, false),
       false},
      {"add", MultiMapAddEntryListenerCodec::RequestParameters::encode("mm", true, false), false},
      {"removeListener", MultiMapRemoveEntryListenerCodec::RequestParameters::encode("mm", "id"), true},
      {"lock", MultiMapLockCodec::RequestParameters::encode("mm", key, 1, -1), false},
      {"tryLock", MultiMapTryLockCodec::RequestParameters::encode("mm", key, 1, 1, 0), false},
      {"isLocked", MultiMapIsLockedCodec::RequestParameters::encode("mm", key), true},
      {"unlock", MultiMapUnlockCodec::RequestParameters::encode("mm", key, 1), false},
      {"forceUnlock", MultiMapForceUnlockCodec::RequestParameters::encode("mm", key), false},
      {"removeEntry", MultiMapRemoveEntryCodec::RequestParameters::encode("mm", key, value, 1), false},
  };
  int retryable = 0;
  int type = 0x0201;
  for (const Case& c : cases) {
    EXPECT_EQ(c.retryable, c.request->isRetryable()) << c.name;
    // The expected type goes up by one per row, so a row that is missing or out of place fails
    // here and in the rows after it.
    EXPECT_EQ(type++, c.request->getMessageType()) << c.name;
    retryable += c.request->isRetryable() ? 1 : 0;
  }
  // Counts the flags on the requests themselves, as a second check on the table: nine reads of the
  // map's content, isLocked and removeListener make 11.
  EXPECT_EQ(11, retryable);
}

TEST(MultiMapCodecsTest, ListenerCodecObjectsEncodeTheirStoredFields) {
  // The codec object keeps its arguments, and encodeRequest builds the frame from them later,
  // without the caller passing them again.
  MultiMapAddEntryListenerCodec all("mm", true, false);
  std::unique_ptr<ClientMessage> request = all.encodeRequest();
  EXPECT_EQ(30, request->getFrameLength());
  const Bytes bytes = frameOf(*request);
  // The two flags follow the 22-byte header and the 6 bytes of the name, so they sit at offsets 28
  // and 29 and end the 30-byte frame. They are given different values so that a swap would show.
  EXPECT_EQ(1, bytes[28]);
  EXPECT_EQ(0, bytes[29]);
  EXPECT_EQ(FrameBytes(0x020e).string("mm").u8(1).u8(0).bytes(), bytes);

  MultiMapAddEntryListenerToKeyCodec toKey("mm", dataOf(blobOf(12)), false, false);
  const Bytes expected = FrameBytes(0x020d).string("mm").blob(blobOf(12)).u8(0).u8(0).bytes();
  EXPECT_EQ(expected, frameOf(*toKey.encodeRequest()));
  EXPECT_EQ(expected, frameOf(*toKey.encodeRequest())) << "the stored key can be encoded again";
  // For the add codecs, decodeResponse turns a reply of type 104 into the registration id, which
  // is a plain string.
  std::unique_ptr<ClientMessage> id = FrameBytes(104).string("reg-1").message();
  EXPECT_EQ("reg-1", toKey.decodeResponse(*id));

  MultiMapRemoveEntryListenerCodec remove("mm", "client-id");
  EXPECT_EQ("client-id", remove.getRegistrationId());
  // The id can be replaced after construction, and the request has to carry the current one: the
  // frame below holds \"member-id\", not the id given to the constructor.
  remove.setRegistrationId("member-id");
  EXPECT_EQ("member-id", remove.getRegistrationId());
  EXPECT_EQ(FrameBytes(0x020f).string("mm").string("member-id").bytes(), frameOf(*remove.encodeRequest()));
  std::unique_ptr<ClientMessage> removed = FrameBytes(101).u8(1).message();
  EXPECT_TRUE(remove.decodeResponse(*removed));
}

TEST(MultiMapCodecsTest, ListRepliesMayBeEmpty) {
  std::unique_ptr<ClientMessage> none = FrameBytes(106).int32(0).message();
  EXPECT_TRUE(MultiMapGetCodec::ResponseParameters::decode(*none).response.empty());
  // A new message for the second codec, so that this check does not depend on the state in which
  // the first decode left the old one.
  none = FrameBytes(106).int32(0).message();
  EXPECT_TRUE(MultiMapRemoveCodec::ResponseParameters::decode(*none).response.empty());
  std::unique_ptr<ClientMessage> noPairs = FrameBytes(117).int32(0).message();
  EXPECT_TRUE(MultiMapEntrySetCodec::ResponseParameters::decode(*noPairs).response.empty());
  // The blobs differ in length, 8 and 9 bytes, so the second decodes correctly only if the first
  // was consumed exactly, with its length prefix.
  std::unique_ptr<ClientMessage> values =
      FrameBytes(106).int32(2).blob(blobOf(8, 1)).blob(blobOf(9, 2)).message();
  std::vector<Data> decoded = MultiMapValuesCodec::ResponseParameters::decode(*values).response;
  ASSERT_EQ(2u, decoded.size());
  EXPECT_EQ(blobOf(9, 2), *decoded[1].toByteArray());
  // The count promises three blobs but only one follows. The decoder has to stop with an
  // IOException at the end of the frame instead of reading past it or returning a short list.
  std::unique_ptr<ClientMessage> tooMany = FrameBytes(106).int32(3).blob(blobOf(8)).message();
  EXPECT_THROW(MultiMapKeySetCodec::ResponseParameters::decode(*tooMany), exception::IOException);
  std::unique_ptr<ClientMessage> count = FrameBytes(102).int32(3).message();
  EXPECT_EQ(3, MultiMapValueCountCodec::ResponseParameters::decode(*count).response);
}

TEST(MultiMapCodecsTest, RepliesOfAnotherTypeNameTheCodec) {
  // Each row gives the decoder's name, the type that arrives, the type it accepts, and a call to
  // run. Several of the arriving types are valid for another codec in the table, as 117 is for
  // entrySet and 106 for get, so the check has to be made per codec.
  testing::expectWrongRepliesRefused({
      {"MultiMapGetCodec::ResponseParameters::decode", 117, 106,
       [](ClientMessage& m) { MultiMapGetCodec::ResponseParameters::decode(m); }},
      {"MultiMapEntrySetCodec::ResponseParameters::decode", 106, 117,
       [](ClientMessage& m) { MultiMapEntrySetCodec::ResponseParameters::decode(m); }},
      {"MultiMapPutCodec::ResponseParameters::decode", 100, 101,
       [](ClientMessage& m) { MultiMapPutCodec::ResponseParameters::decode(m); }},
      {"MultiMapSizeCodec::ResponseParameters::decode", 101, 102,
       [](ClientMessage& m) { MultiMapSizeCodec::ResponseParameters::decode(m); }},
      {"MultiMapTryLockCodec::ResponseParameters::decode", 100, 101,
       [](ClientMessage& m) { MultiMapTryLockCodec::ResponseParameters::decode(m); }},
      {"MultiMapAddEntryListenerCodec::ResponseParameters::decode", 101, 104,
       [](ClientMessage& m) { MultiMapAddEntryListenerCodec::ResponseParameters::decode(m); }},
      {"MultiMapRemoveEntryListenerCodec::ResponseParameters::decode", 104, 101,
       [](ClientMessage& m) { MultiMapRemoveEntryListenerCodec::ResponseParameters::decode(m); }},
  });
}

// Records each handleEntry call of either listener form.
template <typename Base>
class EntryRecorder : public Base {
 public:
  // The blobs arrive as unique_ptrs and are destroyed when this returns, so whatever the test
  // checks later is copied into a Call. A null pointer means that the event did not carry that
  // blob.
  void handleEntry(std::unique_ptr<Data> key, std::unique_ptr<Data> value, std::unique_ptr<Data> oldValue,
                   std::unique_ptr<Data> mergingValue, const int32_t& eventType, const std::string& uuid,
                   const int32_t& affected) override {
    Call call;
    // The conversion of a unique_ptr to bool is explicit, so a braced list of bools needs the
    // casts.
    call.present = {static_cast<bool>(key), static_cast<bool>(value), static_cast<bool>(oldValue),
                    static_cast<bool>(mergingValue)};
    call.key = key ? *key->toByteArray() : Bytes();
    call.eventType = eventType;
    call.uuid = uuid;
    call.affected = affected;
    calls.push_back(call);
  }
  struct Call {
    // Whether each blob was there, in the order key, value, oldValue, mergingValue.
    std::vector<bool> present;
    Bytes key;
    int32_t eventType = 0;
    std::string uuid;
    int32_t affected = 0;
  };
  std::vector<Call> calls;
};

// Works for both listener forms because their handlers take the same event frame and declare the
// same handleEntry. codecName has to be the codec's class name, since it is also matched against
// the logged text.
template <typename Base>
void expectEventsDecoded(const std::string& codecName) {
  SCOPED_TRACE(codecName);
  EntryRecorder<Base> handler;
  // Each blob is preceded by a marker byte, where 1 means null and no blob follows. Four of them
  // leave all the pointers null, and the next bytes are already the event type 32, the uuid and
  // the count 4.
  handler.handle(FrameBytes(203, 9, 0xC1).u8(1).u8(1).u8(1).u8(1).int32(32).string("u-1").int32(4).message());
  // Marker 0 means that a blob follows, here the 10-byte key. The other three are null, so the
  // decoder has to skip the right number of bytes for each case to find the uuid.
  handler.handle(FrameBytes(203, 9, 0xC1)
                     .u8(0)
                     .blob(blobOf(10))
                     .u8(1)
                     .u8(1)
                     .u8(1)
                     .int32(1)
                     .string("u-2")
                     .int32(0)
                     .message());
  ASSERT_EQ(2u, handler.calls.size());
  EXPECT_EQ((std::vector<bool>{false, false, false, false}), handler.calls[0].present);
  EXPECT_EQ(32, handler.calls[0].eventType);
  EXPECT_EQ("u-1", handler.calls[0].uuid);
  EXPECT_EQ(4, handler.calls[0].affected);
  EXPECT_EQ((std::vector<bool>{true, false, false, false}), handler.calls[1].present);
  EXPECT_EQ(blobOf(10), handler.calls[1].key);

  // Started only after the two good events and before the odd one, so that the text holds what the
  // next call logs.
  korvane::testing::StdoutCapture capture;
  // An event of type 204 is not an error for the caller: handle logs a warning and returns
  // normally, without throwing.
  handler.handle(FrameBytes(204, 9, 0xC1).u8(1).string("u").int32(1).message());
  const std::string out = capture.text();
  EXPECT_EQ(2u, handler.calls.size()) << "an event of another type reaches no handleEntry";
  const std::string line =
      "[" + codecName +
      "::AbstractEventHandler::handle] Unknown message type (204) received on event handler.";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << out;
  // Searches from just after the first match, so a second warning anywhere later in the output
  // fails the test.
  EXPECT_EQ(std::string::npos, out.find("Unknown message type", at + line.size()))
      << "one warning only: " << out;

  // The frame ends after two null markers, so the third cannot be read. The exception has to come
  // before handleEntry is called, which is why the count below is still 2.
  EXPECT_THROW(handler.handle(FrameBytes(203, 9, 0xC1).u8(1).u8(1).message()), exception::IOException)
      << "a truncated event";
  EXPECT_EQ(2u, handler.calls.size());
}

TEST(MultiMapCodecsTest, BothListenerFormsDecodeEntryEventsAndLogOtherTypes) {
  // Each handler has to log under its own codec's name, so the two runs differ in the expected
  // prefix as well as in the base class.
  expectEventsDecoded<MultiMapAddEntryListenerCodec::AbstractEventHandler>("MultiMapAddEntryListenerCodec");
  expectEventsDecoded<MultiMapAddEntryListenerToKeyCodec::AbstractEventHandler>(
      "MultiMapAddEntryListenerToKeyCodec");
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
