// ByteBuffer window arithmetic, flip/compact, big-endian accessors and their bounds.
#include "korvane/util/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace util {
namespace {

using client::exception::IndexOutOfBoundsException;

// Exercises the position and limit of a ByteBuffer laid over a caller's block. Writing moves the
// position forward, flip turns what was written into the readable window, and compact or clear
// makes room for writing again. Typed accessors throw when the window is too small, whereas
// readBytes simply copies less.
TEST(ByteBufferTest, NewBufferIsAllRemainingAndFlipOfNothingIsEmpty) {
  byte block[16];
  ByteBuffer buffer(block, sizeof(block));
  EXPECT_EQ(16u, buffer.remaining());
  EXPECT_TRUE(buffer.hasRemaining());
  EXPECT_EQ(block, buffer.ix());
  // Nothing was written, so flip puts the limit at position 0 and leaves an empty window.
  buffer.flip();
  EXPECT_EQ(0u, buffer.remaining());
  EXPECT_FALSE(buffer.hasRemaining());
  buffer.clear();
  EXPECT_EQ(16u, buffer.remaining());
}

TEST(ByteBufferTest, IntAndShortAreBigEndian) {
  byte block[8] = {0};
  ByteBuffer buffer(block, sizeof(block));
  buffer.writeInt(258);
  buffer.writeShort(-2);
  buffer.writeByte('\x81');
  // 258 is 0x0102 and -2 is 0xFFFE as a short, each with the high byte first.
  const byte expected[] = {0x00, 0x00, 0x01, 0x02, 0xFF, 0xFE, 0x81};
  EXPECT_EQ(0, std::memcmp(expected, block, sizeof(expected)));
  buffer.flip();
  EXPECT_EQ(7u, buffer.remaining());
  EXPECT_EQ(258, buffer.readInt());
  EXPECT_EQ(-2, buffer.readShort());
  // The byte comes back as 129, not sign-extended to -127.
  EXPECT_EQ(0x81, buffer.readByte());
  EXPECT_FALSE(buffer.hasRemaining());
}

TEST(ByteBufferTest, ReadBytesCopiesAtMostWhatRemains) {
  byte block[6] = {1, 2, 3, 4, 5, 6};
  ByteBuffer buffer(block, sizeof(block));
  // Four bytes are left, 3 to 6. The request for ten copies just those, and out[4] keeps its zero.
  buffer.position(2);
  byte out[10] = {0};
  EXPECT_EQ(0u, buffer.readBytes(out, 0));
  EXPECT_EQ(2u, buffer.position());
  EXPECT_EQ(4u, buffer.readBytes(out, 10));
  EXPECT_EQ(3, out[0]);
  EXPECT_EQ(6, out[3]);
  EXPECT_EQ(0, out[4]);
  EXPECT_EQ(0u, buffer.remaining());
  EXPECT_EQ(0u, buffer.readBytes(out, 1));
}

TEST(ByteBufferTest, CompactMovesUnreadBytesToStart) {
  struct Case {
    uint32_t position;
    uint32_t limit;
  } cases[] = {
      {10, 13},  // 3 unread bytes, no overlap
      {3, 12},   // 9 unread bytes overlapping their destination
      {0, 5},    // already at the start
      {7, 7},    // nothing unread
      {16, 16},  // everything read
  };
  for (const Case& c : cases) {
    byte block[16];
    for (int i = 0; i < 16; ++i) {
      // The value records where a byte came from: 103 started at index 3.
      block[i] = static_cast<byte>(i + 100);
    }
    ByteBuffer buffer(block, sizeof(block));
    // The limit is set by way of flip, which takes it from the position. Only then can the
    // position move to the start of the unread part.
    buffer.position(c.limit);
    buffer.flip();
    buffer.position(c.position);
    // For {3, 12}, bytes 3 to 11 move to 0 to 8, the position becomes 9 and the limit returns to
    // 16, so new data lands behind the unread bytes.
    buffer.compact();
    const uint32_t unread = c.limit - c.position;
    EXPECT_EQ(unread, buffer.position()) << c.position << ".." << c.limit;
    EXPECT_EQ(16u, buffer.limit());
    for (uint32_t i = 0; i < unread; ++i) {
      EXPECT_EQ(static_cast<byte>(c.position + i + 100), block[i])
          << c.position << ".." << c.limit << " @" << i;
    }
  }
}

TEST(ByteBufferTest, ReadCycleKeepsUnfinishedFrame) {
  byte block[8];
  ByteBuffer buffer(block, sizeof(block));
  const byte incoming[] = {'a', 'b', 'c', 'd', 'e'};
  std::memcpy(buffer.ix(), incoming, sizeof(incoming));
  // Copying through ix() does not move the position, so the buffer has to be told how much arrived
  // before flip.
  buffer.safeIncrementPosition(sizeof(incoming));
  buffer.flip();
  byte frame[3];
  EXPECT_EQ(3u, buffer.readBytes(frame, sizeof(frame)));
  buffer.compact();
  EXPECT_EQ(2u, buffer.position());
  EXPECT_EQ('d', block[0]);
  EXPECT_EQ('e', block[1]);
  // Two of the eight bytes are taken by the unfinished frame.
  EXPECT_EQ(6u, buffer.remaining());
}

TEST(ByteBufferTest, AccessorsRefuseToPassTheLimit) {
  byte block[4] = {0};
  ByteBuffer buffer(block, sizeof(block));
  // One byte is left: too few for an int or a short, but enough for the single readByte further
  // down.
  buffer.position(3);
  EXPECT_THROW(buffer.readInt(), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.readShort(), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.writeInt(1), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.writeShort(1), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.safeIncrementPosition(2), IndexOutOfBoundsException);
  // A refused access leaves the position where it was.
  EXPECT_EQ(3u, buffer.position());
  buffer.readByte();
  EXPECT_THROW(buffer.readByte(), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.writeByte('x'), IndexOutOfBoundsException);
  EXPECT_THROW(buffer.position(5), IndexOutOfBoundsException);
  // The position may equal the limit, which is simply an empty window; one past it is refused.
  buffer.position(4);
  EXPECT_EQ(0u, buffer.remaining());
}

}  // namespace
}  // namespace util
}  // namespace korvane
