// ClientMessageBuilder: frames cut at every boundary, fragments joined by correlation id, bad lengths
// refused.
#include "korvane/client/protocol/ClientMessageBuilder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/util/ByteBuffer.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace {

using testing::FrameBytes;
using testing::frameOf;

// Each delivered message and the connection it came with land at the same index of the two
// vectors, so a test can check order, content and origin together. The handler takes ownership, so
// messages stay readable until it is destroyed.
class RecordingHandler : public IMessageHandler {
 public:
  void handleMessage(connection::Connection& connection, std::unique_ptr<ClientMessage> message) override {
    connections.push_back(&connection);
    messages.push_back(std::move(message));
  }

  std::vector<connection::Connection*> connections;
  std::vector<std::unique_ptr<ClientMessage> > messages;
};

// The builder only passes the connection on; a stand-in object serves as its identity.
connection::Connection& someConnection() {
  // Static storage gives each call the same address, which the comparison of recorded connections
  // relies on. No Connection is ever constructed in these bytes, so the reference may be passed on
  // and have its address compared, but nothing may be called or read through it.
  alignas(std::max_align_t) static char standIn[sizeof(std::max_align_t)];
  return *reinterpret_cast<connection::Connection*>(standIn);
}

// Feeds bytes the way the read handler does: into a small socket buffer, then onData while it returns true,
// then compact or clear.
class Feeder {
 public:
  explicit Feeder(ClientMessageBuilder& builder)
      : storage_(64), buffer_(storage_.data(), 64), builder_(builder) {}

  // Takes the half-open range [from, to) of bytes. What the builder leaves unread stays in buffer_
  // for the next call, so successive calls continue one stream. The 64-byte buffer makes longer
  // frames arrive in several pieces even when the range covers them whole.
  void feed(const Bytes& bytes, size_t from, size_t to) {
    while (from < to) {
      const size_t n = std::min<size_t>(to - from, buffer_.remaining());
      std::memcpy(buffer_.ix(), bytes.data() + from, n);
      // memcpy wrote past the buffer's bookkeeping, so the position is moved by hand; without
      // this, flip would expose none of the new bytes.
      buffer_.safeIncrementPosition(static_cast<uint32_t>(n));
      from += n;
      drain();
    }
  }

 private:
  // An exception from onData leaves here before compact or clear, with the buffer still flipped
  // for reading. A Feeder is therefore not used again after a refusal; the tests make a new one.
  void drain() {
    buffer_.flip();
    // True means a frame was finished and another may follow in the same buffer; false means the
    // builder needs more bytes. An incomplete header is left unread, so at most 21 bytes remain
    // and the next read has room.
    while (buffer_.hasRemaining() && builder_.onData(buffer_)) {
    }
    if (buffer_.hasRemaining()) {
      // Moves the bytes of a cut header to the front, so that the next read appends the rest
      // directly behind them.
      buffer_.compact();
    } else {
      buffer_.clear();
    }
  }

  // Must stay declared before buffer_: members are initialised in declaration order, and buffer_
  // takes its pointer from this vector.
  Bytes storage_;
  util::ByteBuffer buffer_;
  ClientMessageBuilder& builder_;
};

// Counts upwards from first: payloadOf(60, 3) is 60, 61, 62. Callers choose ranges that do not
// overlap within a stream, so a byte joined to the wrong message or in the wrong order shows up in
// the comparison.
Bytes payloadOf(int first, int count) {
  Bytes payload;
  for (int i = 0; i < count; ++i) {
    payload.push_back(static_cast<korvane::byte>(first + i));
  }
  return payload;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

class ClientMessageBuilderTest : public ::testing::Test {
 protected:
  ClientMessageBuilderTest() : builder_(handler_, someConnection()) {}

  // The buffer points into the vector without copying it, so the vector must outlive the buffer
  // and keep its size. The non-const reference also stops a temporary from being passed.
  util::ByteBuffer bufferOver(Bytes& bytes) {
    return util::ByteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // Declared before builder_, which delivers into it: the handler is constructed first and
  // destroyed last.
  RecordingHandler handler_;
  ClientMessageBuilder builder_;
};

TEST_F(ClientMessageBuilderTest, CutsTheSameStreamAtEveryBoundaryIntoTheSameMessages) {
  // A whole event, two fragmented messages interleaved with a whole reply, fragments of several sizes.
  const Bytes wholeA = FrameBytes(203, 1, 0xC1).raw(payloadOf(1, 30)).bytes();
  // The flag byte tells the frames apart: 0x80 begins a message, 0x00 continues it, 0x40 ends it,
  // and 0xC0 is both begin and end, a whole message. Fragments of ids 2 and 4 overlap, so joining
  // has to go by correlation id and not by arrival.
  const Bytes firstB = FrameBytes(106, 2, 0x80).raw(payloadOf(40, 5)).bytes();
  const Bytes wholeC = FrameBytes(100, 3).bytes();
  const Bytes firstD = FrameBytes(104, 4, 0x80).raw(payloadOf(60, 3)).bytes();
  const Bytes middleB = FrameBytes(106, 2, 0x00).raw(payloadOf(70, 40)).bytes();
  const Bytes lastD = FrameBytes(104, 4, 0x40).raw(payloadOf(120, 1)).bytes();
  // An end fragment may carry no payload at all; it adds nothing to the 67 joined bytes but still
  // completes the message.
  const Bytes lastB = FrameBytes(106, 2, 0x40).bytes();
  const Bytes stream = concat({wholeA, firstB, wholeC, firstD, middleB, lastD, lastB});

  // A joined message keeps the header of its first fragment, flags 0x80 included, with only the
  // length changed: D is 22 + 3 + 1 = 26 bytes, B is 22 + 5 + 40 = 67.
  Bytes joinedD = FrameBytes(104, 4, 0x80).raw(payloadOf(60, 3)).raw(payloadOf(120, 1)).bytes();
  Bytes joinedB = FrameBytes(106, 2, 0x80).raw(payloadOf(40, 5)).raw(payloadOf(70, 40)).bytes();
  // Messages come in the order of their last bytes, not their first: D began after B but its end
  // fragment arrives earlier.
  const std::vector<Bytes> expected = {wholeA, wholeC, joinedD, joinedB};

  // Two reads split at every offset, then reads of every fixed size.
  std::vector<std::vector<size_t> > cuts;
  // The stream is 233 bytes, so this gives 234 splits. Both ends are included: k = 0 makes the
  // first read empty and k = 233 the second.
  for (size_t k = 0; k <= stream.size(); ++k) {
    cuts.push_back({k, stream.size()});
  }
  for (size_t step = 1; step <= stream.size(); ++step) {
    std::vector<size_t> ends;
    // The end of the stream is left out here and added once below, so a step that divides the
    // length does not yield it twice. A step of 100 gives the ends 100, 200 and 233.
    for (size_t end = step; end < stream.size(); end += step) {
      ends.push_back(end);
    }
    ends.push_back(stream.size());
    cuts.push_back(ends);
  }
  for (const std::vector<size_t>& ends : cuts) {
    SCOPED_TRACE(::testing::Message() << "first read " << ends.front() << " of " << ends.size() << " reads");
    // Handler, builder and feeder are new for each cut, so bytes or partial messages left behind
    // by one cannot hide or cause a failure in the next.
    RecordingHandler handler;
    ClientMessageBuilder builder(handler, someConnection());
    Feeder feeder(builder);
    size_t from = 0;
    for (size_t end : ends) {
      feeder.feed(stream, from, end);
      from = end;
    }
    // Has to be fatal: the loop below indexes the recorded messages and connections by the
    // expected count.
    ASSERT_EQ(expected.size(), handler.messages.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i], frameOf(*handler.messages[i])) << "message " << i;
      EXPECT_EQ(&someConnection(), handler.connections[i]);
    }
    // Equal messages are not enough; the builder must also hold no partial message and no
    // half-filled frame once the stream has ended on a frame boundary.
    EXPECT_EQ(0u, ClientMessageBuilderTestPeer::partialCount(builder));
    EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(builder));
  }
}

// With 21 bytes the builder takes nothing, so the same bytes have to be offered again from the
// start. With all 22 it consumes the header and keeps the frame, still returning false as 4
// payload bytes are missing.
TEST_F(ClientMessageBuilderTest, WaitsForAWholeHeaderWithoutConsuming) {
  Bytes frame = FrameBytes(102, 9).int32(5).bytes();
  util::ByteBuffer first(frame.data(), 21);
  EXPECT_FALSE(builder_.onData(first));
  EXPECT_EQ(21u, first.remaining());
  util::ByteBuffer header(frame.data(), 22);
  EXPECT_FALSE(builder_.onData(header));
  EXPECT_EQ(0u, header.remaining());
  util::ByteBuffer rest(frame.data() + 22, 4);
  EXPECT_TRUE(builder_.onData(rest));
  ASSERT_EQ(1u, handler_.messages.size());
  EXPECT_EQ(5, handler_.messages[0]->get<int32_t>());
}

// onData stops at the end of a frame even if more bytes follow, which is why its callers loop. The
// first call takes 26 of the 52 bytes and delivers one message, the second takes the rest.
TEST_F(ClientMessageBuilderTest, HandsOverTwoFramesOfOneBufferOnePerCall) {
  Bytes both = concat({FrameBytes(102, 1).int32(1).bytes(), FrameBytes(102, 2).int32(2).bytes()});
  util::ByteBuffer buffer = bufferOver(both);
  EXPECT_TRUE(builder_.onData(buffer));
  EXPECT_EQ(1u, handler_.messages.size());
  EXPECT_TRUE(builder_.onData(buffer));
  ASSERT_EQ(2u, handler_.messages.size());
  EXPECT_EQ(2, handler_.messages[1]->getCorrelationId());
  EXPECT_FALSE(buffer.hasRemaining());
}

// The return value speaks of frames, not messages: a consumed fragment yields true although
// nothing is delivered yet. Returning false would make the reader stop and wait with further
// frames already in its buffer.
TEST_F(ClientMessageBuilderTest, FragmentsReturnTrueAndWaitForTheLast) {
  Bytes first = FrameBytes(104, 5, 0x80).int32(1).bytes();
  Bytes middle = FrameBytes(104, 5, 0x00).int32(2).bytes();
  util::ByteBuffer a = bufferOver(first);
  util::ByteBuffer b = bufferOver(middle);
  EXPECT_TRUE(builder_.onData(a));
  EXPECT_TRUE(builder_.onData(b));
  EXPECT_TRUE(handler_.messages.empty());
  EXPECT_EQ(1u, ClientMessageBuilderTestPeer::partialCount(builder_));
}

// Id 6 has no first fragment. The frame is consumed and dropped without an exception, so the
// stream stays aligned on frame boundaries and the partial message under id 5 is untouched.
TEST_F(ClientMessageBuilderTest, DropsALastFragmentOfNoKnownMessage) {
  Bytes first = FrameBytes(104, 5, 0x80).int32(1).bytes();
  Bytes stray = FrameBytes(104, 6, 0x40).int32(2).bytes();
  util::ByteBuffer a = bufferOver(first);
  util::ByteBuffer b = bufferOver(stray);
  builder_.onData(a);
  EXPECT_TRUE(builder_.onData(b));
  EXPECT_TRUE(handler_.messages.empty());
  EXPECT_EQ(1u, ClientMessageBuilderTestPeer::partialCount(builder_));
}

// The payloads are 1, 2 and 3, and the joined message holds only 2 and 3: the second begin
// fragment discards what was collected under id 5 instead of being appended to it.
TEST_F(ClientMessageBuilderTest, ARepeatedFirstFragmentReplacesTheEarlierOne) {
  Bytes stream = concat({FrameBytes(104, 5, 0x80).int32(1).bytes(), FrameBytes(104, 5, 0x80).int32(2).bytes(),
                         FrameBytes(104, 5, 0x40).int32(3).bytes()});
  util::ByteBuffer buffer = bufferOver(stream);
  while (buffer.hasRemaining() && builder_.onData(buffer)) {
  }
  ASSERT_EQ(1u, handler_.messages.size());
  EXPECT_EQ(FrameBytes(104, 5, 0x80).int32(2).int32(3).bytes(), frameOf(*handler_.messages[0]));
}

TEST_F(ClientMessageBuilderTest, ResetDropsTheHalfFilledFrame) {
  Bytes frame = FrameBytes(102, 1).int32(1).bytes();
  // 24 bytes are the header and half of the int32. Without the reset the builder would still miss
  // 2 bytes and take them from the header of the next frame.
  util::ByteBuffer half(frame.data(), 24);
  EXPECT_FALSE(builder_.onData(half));
  builder_.reset();
  EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(builder_));
  Bytes next = FrameBytes(102, 2).int32(7).bytes();
  util::ByteBuffer whole = bufferOver(next);
  EXPECT_TRUE(builder_.onData(whole));
  ASSERT_EQ(1u, handler_.messages.size());
  EXPECT_EQ(7, handler_.messages[0]->get<int32_t>());
}

TEST_F(ClientMessageBuilderTest, RefusesFrameLengthsThatCannotBeFrames) {
  // 21 is one less than a bare header, and the negative values catch a check that looks at the
  // upper bound alone. The same builder serves all lengths, so each refusal must also leave it
  // ready to read a new header.
  for (int32_t length : {0, 21, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                         ClientMessageBuilder::MAX_FRAME_LENGTH + 1}) {
    SCOPED_TRACE(length);
    // The argument replaces the length field only; the frame itself keeps its 26 bytes.
    Bytes frame = FrameBytes(102, 3).int32(1).bytes(length);
    util::ByteBuffer buffer = bufferOver(frame);
    EXPECT_THROW(builder_.onData(buffer), exception::IOException);
    EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(builder_));
  }
  EXPECT_TRUE(handler_.messages.empty());
}

// The announced length is only a claim by the peer. 1022 bytes arrive here, and the memory taken
// stays within the up-front allocation while bytesMissing still counts down from the full
// announced length.
TEST_F(ClientMessageBuilderTest, AHugeAnnouncedLengthCostsOnlyWhatArrives) {
  Bytes frame = FrameBytes(102, 3).raw(Bytes(1000, 1)).bytes(ClientMessageBuilder::MAX_FRAME_LENGTH);
  util::ByteBuffer buffer = bufferOver(frame);
  EXPECT_FALSE(builder_.onData(buffer));
  const ClientMessage* current = ClientMessageBuilderTestPeer::current(builder_);
  ASSERT_NE(nullptr, current);
  EXPECT_LE(ClientMessageTestPeer::allocated(*current), ClientMessage::kWholeFrameAllocation);
  EXPECT_EQ(ClientMessageBuilder::MAX_FRAME_LENGTH - static_cast<int32_t>(frame.size()),
            builder_.bytesMissing());
}

// The second way in: once onData has taken the header, the reader may write the remaining payload
// directly into the frame, skipping the socket buffer. Of 222 bytes, 30 go through onData and 192
// come in pieces of 50, 50, 50 and 42.
TEST_F(ClientMessageBuilderTest, TheRestOfAFrameIsReceivedStraightIntoIt) {
  const Bytes frame = FrameBytes(102, 4).raw(payloadOf(0, 200)).bytes();
  Bytes head(frame.begin(), frame.begin() + 30);
  util::ByteBuffer buffer = bufferOver(head);
  EXPECT_FALSE(builder_.onData(buffer));
  ASSERT_EQ(static_cast<int32_t>(frame.size()) - 30, builder_.bytesMissing());
  size_t at = 30;
  while (at < frame.size()) {
    int32_t room = 0;
    // Asked again for each piece, as both the write position and the room left move with every
    // onFrameBytes.
    korvane::byte* space = builder_.frameSpace(&room);
    ASSERT_EQ(static_cast<int32_t>(frame.size() - at), room);
    const size_t piece = std::min<size_t>(50, frame.size() - at);
    std::memcpy(space, frame.data() + at, piece);
    at += piece;
    // at has already moved past this piece, so true is expected for the one that fills the frame
    // and false for those before it.
    EXPECT_EQ(at == frame.size(), builder_.onFrameBytes(static_cast<int32_t>(piece)));
  }
  ASSERT_EQ(1u, handler_.messages.size());
  EXPECT_EQ(frame, frameOf(*handler_.messages[0]));
  EXPECT_EQ(0, builder_.bytesMissing());
  // Between frames there is nothing to write into, so both calls of the direct path are refused
  // until onData has read another header.
  int32_t room = 0;
  EXPECT_THROW(builder_.frameSpace(&room), exception::IllegalStateException);
  EXPECT_THROW(builder_.onFrameBytes(1), exception::IllegalStateException);
}

// 20 bytes are missing after the header. 21 would run into the next frame and -1 would move
// backwards; both are refused without changing the count, while 0 is accepted and changes nothing.
TEST_F(ClientMessageBuilderTest, NoMoreBytesAreTakenStraightThanTheFrameMisses) {
  Bytes frame = FrameBytes(102, 4).raw(payloadOf(0, 20)).bytes();
  util::ByteBuffer buffer(frame.data(), 22);
  EXPECT_FALSE(builder_.onData(buffer));
  EXPECT_THROW(builder_.onFrameBytes(21), exception::IllegalStateException);
  EXPECT_THROW(builder_.onFrameBytes(-1), exception::IllegalStateException);
  EXPECT_FALSE(builder_.onFrameBytes(0));
  EXPECT_EQ(20, builder_.bytesMissing());
}

// First fragments of `count` messages under the ids from `firstId` on, each with a 4-byte payload.
Bytes firstFragments(int64_t firstId, size_t count) {
  Bytes all;
  for (size_t i = 0; i < count; ++i) {
    Bytes one = FrameBytes(104, firstId + static_cast<int64_t>(i), 0x80).int32(1).bytes();
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// A header alone, announcing a frame of the largest length.
Bytes largestHeader(int64_t correlationId, uint8_t flags) {
  // No payload follows these 22 bytes, so whatever the builder decides, it has to decide from the
  // header.
  Bytes header = FrameBytes(104, correlationId, flags).bytes(ClientMessageBuilder::MAX_FRAME_LENGTH);
  return header;
}

TEST_F(ClientMessageBuilderTest, RefusesFragmentsPastItsCapsBeforeSizingTheirFrame) {
  const size_t cap = ClientMessageBuilder::kMaxPartialMessages;
  struct Case {
    const char* name;
    Bytes accepted;  // fed first, without a refusal
    Bytes refused;   // its header is refused
  };
  // The fragment held under id 7 is 26 bytes long. A further fragment of the largest length would
  // add that length less its 22 header bytes, ending 4 bytes above the largest frame. Under a new
  // id the same length counts in full, on top of the 26 bytes already held.
  const Case cases[] = {
      {"one message more than the partial-message cap", firstFragments(1, cap), firstFragments(cap + 1, 1)},
      {"a middle fragment that grows its message past the largest frame", firstFragments(7, 1),
       largestHeader(7, 0x00)},
      {"a last fragment that grows its message past the largest frame", firstFragments(7, 1),
       largestHeader(7, 0x40)},
      {"a first fragment that takes the partial messages past their byte cap", firstFragments(7, 1),
       largestHeader(8, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientMessageBuilder builder(handler_, someConnection());
    Feeder feeder(builder);
    ASSERT_NO_THROW(feeder.feed(c.accepted, 0, c.accepted.size()));
    const size_t partials = ClientMessageBuilderTestPeer::partialCount(builder);
    // bufferOver needs a vector it may modify, and the cases are const.
    Bytes refused = c.refused;
    util::ByteBuffer buffer = bufferOver(refused);
    EXPECT_THROW(builder.onData(buffer), exception::IOException);
    // Refused on its header: no buffer was made for the frame, nothing was filed.
    EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(builder));
    EXPECT_EQ(partials, ClientMessageBuilderTestPeer::partialCount(builder));
  }
  EXPECT_TRUE(handler_.messages.empty());
}

// The limit itself is allowed: cap messages are open at once, and repeating id 1 at that point
// must not count as one more. Each end fragment then frees a place, which the second round of cap
// messages proves.
TEST_F(ClientMessageBuilderTest, JoinsAsManyMessagesAsTheCapAllows) {
  const size_t cap = ClientMessageBuilder::kMaxPartialMessages;
  Feeder feeder(builder_);
  Bytes firsts = firstFragments(1, cap);
  feeder.feed(firsts, 0, firsts.size());
  // A first fragment repeating a filed id replaces that message and takes no room of its own.
  Bytes again = FrameBytes(104, 1, 0x80).int32(1).bytes();
  feeder.feed(again, 0, again.size());
  EXPECT_EQ(cap, ClientMessageBuilderTestPeer::partialCount(builder_));
  for (size_t i = 0; i < cap; ++i) {
    Bytes last = FrameBytes(104, static_cast<int64_t>(i) + 1, 0x40).int32(2).bytes();
    feeder.feed(last, 0, last.size());
  }
  EXPECT_EQ(0u, ClientMessageBuilderTestPeer::partialCount(builder_));
  ASSERT_EQ(cap, handler_.messages.size());
  EXPECT_EQ(FrameBytes(104, 1, 0x80).int32(1).int32(2).bytes(), frameOf(*handler_.messages[0]));
  // The room is free again.
  Bytes more = firstFragments(5000, cap);
  EXPECT_NO_THROW(feeder.feed(more, 0, more.size()));
}

TEST_F(ClientMessageBuilderTest, AMalformedFragmentDropsItsMessage) {
  Bytes first = FrameBytes(104, 5, 0x80).int32(1).bytes();
  Bytes bad = FrameBytes(104, 5, 0x40).int32(2).bytes();
  // Lowers the stored offset from 22 to 0, which would place the payload inside the header. The
  // message cannot be completed without this fragment, so its earlier part is dropped too and
  // stops taking room.
  bad[20] = 0;  // data offset 0
  util::ByteBuffer a = bufferOver(first);
  util::ByteBuffer b = bufferOver(bad);
  builder_.onData(a);
  EXPECT_THROW(builder_.onData(b), exception::IOException);
  EXPECT_EQ(0u, ClientMessageBuilderTestPeer::partialCount(builder_));
  EXPECT_TRUE(handler_.messages.empty());
}

// The exception reaches the caller of onData, but the frame that caused it is already gone from
// the builder. The second frame's 26 bytes are still unread, so reading could go on at its header.
TEST_F(ClientMessageBuilderTest, AHandlerExceptionLeavesTheBuilderBetweenFrames) {
  class Throwing : public IMessageHandler {
   public:
    void handleMessage(connection::Connection&, std::unique_ptr<ClientMessage>) override {
      throw exception::IllegalStateException("test", "handler failed");
    }
  } throwing;
  ClientMessageBuilder builder(throwing, someConnection());
  Bytes two = concat({FrameBytes(102, 1).int32(1).bytes(), FrameBytes(102, 2).int32(2).bytes()});
  util::ByteBuffer buffer = bufferOver(two);
  EXPECT_THROW(builder.onData(buffer), exception::IllegalStateException);
  EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(builder));
  EXPECT_EQ(26u, buffer.remaining());
}

// A frame of `length` bytes in all (at least 22) with the given flags: 104 (a reply) under `id`.
Bytes frameOfLength(int64_t id, uint8_t flags, size_t length) {
  // The subtraction is unsigned: a length below 22 would wrap round to an enormous payload size.
  return FrameBytes(104, id, flags).raw(Bytes(length - 22, 7)).bytes();
}

TEST_F(ClientMessageBuilderTest, BuildersOfOneClientShareTheByteCap) {
  // Three connections' builders and one budget: what they hold together stays at the cap, the one that
  // would pass it is refused, and what a builder held comes back when it goes.
  std::shared_ptr<PartialMessageBudget> budget = std::make_shared<PartialMessageBudget>(1000);
  ClientMessageBuilder a(handler_, someConnection(), budget);
  // Held by pointer so that b and c can be destroyed in the middle of the test; a lives to its end
  // and keeps its 400 bytes held.
  std::unique_ptr<ClientMessageBuilder> b(new ClientMessageBuilder(handler_, someConnection(), budget));
  std::unique_ptr<ClientMessageBuilder> c(new ClientMessageBuilder(handler_, someConnection(), budget));
  const auto feed = [](ClientMessageBuilder& builder, const Bytes& bytes) {
    Feeder(builder).feed(bytes, 0, bytes.size());
  };
  // 400 + 600 fills the budget exactly, which is still allowed. A 22-byte first fragment would
  // make 1022, and a 23-byte middle fragment, counted without its header, 1001.
  feed(a, frameOfLength(1, 0x80, 400));
  feed(*b, frameOfLength(2, 0x80, 600));
  EXPECT_EQ(1000, budget->held());
  // Past the cap by a first fragment of the smallest size, and by a middle fragment of one byte.
  EXPECT_THROW(feed(*c, frameOfLength(3, 0x80, 22)), exception::IOException);
  EXPECT_THROW(feed(a, frameOfLength(1, 0x00, 23)), exception::IOException);
  EXPECT_EQ(1000, budget->held());
  EXPECT_EQ(0u, ClientMessageBuilderTestPeer::partialCount(*c));
  // Whole messages are never refused.
  feed(*c, frameOfLength(4, 0xC0, 5000));
  EXPECT_EQ(1u, handler_.messages.size());

  // This resets the pointer and so destroys the builder, returning its 600 bytes. Builder c,
  // refused before, can then take the same amount.
  b.reset();
  EXPECT_EQ(400, budget->held());
  EXPECT_NO_THROW(feed(*c, frameOfLength(3, 0x80, 600)));
  EXPECT_EQ(1000, budget->held());
  c.reset();
  EXPECT_EQ(400, budget->held());
}

TEST_F(ClientMessageBuilderTest, GivesBackExactlyWhatItsMessagesHeld) {
  // After each step what the builder holds in the budget: the joined lengths of its partial messages and
  // the announced length of a fragment being received; nothing once the builder ends as the case says.
  enum class End { kDestroyed, kClosed, kReset };
  struct Step {
    Bytes bytes;
    size_t fed;  // how many of the bytes are fed; all when 0
    int64_t held;
    bool refused;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    End end;
  };
  Bytes malformedLast = frameOfLength(5, 0x40, 60);
  malformedLast[20] = 0;  // data offset 0
  const Bytes first = frameOfLength(5, 0x80, 100);
  // A first fragment counts with its whole length, later ones without their 22 header bytes: 100,
  // then 100 + 28 = 128. A fragment still arriving counts as announced, not as received: after 30
  // of 500 bytes the budget holds 300 + 500 = 800 for a first fragment, or 100 + 478 = 578 for a
  // middle one. A repeated first fragment is charged in place of the earlier one, so the held
  // amount can also fall.
  const Case cases[] = {
      {"a message joined and handed over",
       {{first, 0, 100, false},
        {frameOfLength(5, 0x00, 50), 0, 128, false},
        {frameOfLength(5, 0x40, 30), 0, 0, false}},
       End::kDestroyed},
      {"a longer first fragment repeating an id",
       {{first, 0, 100, false}, {frameOfLength(5, 0x80, 300), 0, 300, false}},
       End::kDestroyed},
      {"a shorter first fragment repeating an id",
       {{frameOfLength(5, 0x80, 300), 0, 300, false}, {first, 0, 100, false}},
       End::kDestroyed},
      {"a malformed fragment dropping its message",
       {{first, 0, 100, false}, {malformedLast, 0, 0, true}},
       End::kDestroyed},
      {"a last fragment of no message",
       {{first, 0, 100, false}, {frameOfLength(6, 0x40, 50), 0, 100, false}},
       End::kDestroyed},
      {"destroyed with partial messages and a fragment being received",
       {{first, 0, 100, false},
        {frameOfLength(6, 0x80, 200), 0, 300, false},
        {frameOfLength(7, 0x80, 500), 30, 800, false}},
       End::kDestroyed},
      {"reset while a fragment is received",
       {{first, 0, 100, false}, {frameOfLength(5, 0x00, 500), 30, 578, false}},
       End::kReset},
      {"closed while a fragment is received, which then completes",
       {{first, 0, 100, false}, {frameOfLength(5, 0x00, 500), 30, 578, false}},
       End::kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<PartialMessageBudget> budget = std::make_shared<PartialMessageBudget>(10000);
    RecordingHandler handler;
    std::unique_ptr<ClientMessageBuilder> builder(
        new ClientMessageBuilder(handler, someConnection(), budget));
    Feeder feeder(*builder);
    for (const Step& step : c.steps) {
      const size_t fed = step.fed == 0 ? step.bytes.size() : step.fed;
      if (step.refused) {
        EXPECT_THROW(feeder.feed(step.bytes, 0, fed), exception::IOException);
      } else {
        ASSERT_NO_THROW(feeder.feed(step.bytes, 0, fed));
      }
      EXPECT_EQ(step.held, budget->held());
    }
    // The closed case needs this step again, to feed the part of its fragment that was held back.
    const Step& last = c.steps.back();
    switch (c.end) {
      case End::kDestroyed:
        builder.reset();
        break;
      case End::kReset:
        // The builder's own reset gives back just the 478 bytes of the fragment being received;
        // the 100 bytes of the message already filed stay until the builder is destroyed.
        builder->reset();
        EXPECT_EQ(100, budget->held());
        builder.reset();
        break;
      case End::kClosed:
        // Close returns everything at once, the share of the unfinished fragment included, so its
        // later completion must not give anything back a second time.
        builder->close();
        EXPECT_EQ(0, budget->held());
        // The frame being received is its reader's still: it completes, and is dropped.
        EXPECT_NO_THROW(feeder.feed(last.bytes, last.fed, last.bytes.size()));
        EXPECT_EQ(0u, ClientMessageBuilderTestPeer::partialCount(*builder));
        // Later fragments are refused, whole messages pass.
        EXPECT_THROW(Feeder(*builder).feed(first, 0, first.size()), exception::IOException);
        Feeder(*builder).feed(frameOfLength(9, 0xC0, 40), 0, 40);
        EXPECT_EQ(1u, handler.messages.size());
        // Closing again and then destroying the builder must leave the budget at 0, not below it.
        builder->close();
        builder.reset();
        break;
    }
    EXPECT_EQ(0, budget->held());
  }
}

}  // namespace
}  // namespace protocol
}  // namespace client
}  // namespace korvane
