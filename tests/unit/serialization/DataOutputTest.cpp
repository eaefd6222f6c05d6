// DataOutput: the big-endian forms of every write, the UTF-8 character count and positional patches.
#include "korvane/client/serialization/pimpl/DataOutput.h"

#include <gtest/gtest.h>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Returns a copy by value, because the vector that toByteArray hands out is destroyed at the end
// of the return statement.
Bytes bytesOf(const DataOutput& out) { return *out.toByteArray(); }

// Values wider than their form lose their high bits: writeShort(0x12345) leaves 23 45 and
// writeByte(0x1FF) leaves FF. A character takes two bytes and is sign-extended, so -1 becomes FF
// FF. Booleans are one byte, 1 or 0.
TEST(DataOutputTest, PrimitivesAreBigEndian) {
  DataOutput out;
  out.writeInt(1);
  out.writeInt(-1);
  out.writeLong(1);
  out.writeShort(0x12345);
  out.writeChar(-1);
  out.writeFloat(1.0f);
  out.writeDouble(1.0);
  out.writeByte(0x1FF);
  out.writeBoolean(true);
  out.writeBoolean(false);
  EXPECT_EQ(BytesBuilder()
                .i32(1)
                .i32(-1)
                .i64(1)
                .i8(0x23)
                .i8(0x45)
                .i8(0xFF)
                .i8(0xFF)
                .i32(0x3F800000)
                .i64(0x3FF0000000000000LL)
                .i8(0xFF)
                .i8(1)
                .i8(0)
                .bytes(),
            bytesOf(out));
}

TEST(DataOutputTest, StringsCarryTheirCharacterCount) {
  struct Case {
    const char* text;
    int count;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: without the
  // break the letter a would become part of the escape before it. The long cases count 20 + 1 + 9
  // = 30 and 16 + 1 = 17.
  const Case cases[] = {
      {"", 0},
      {"a\xC3\xA9", 2},  // a, e acute
      {"\xC3\xA9"
       "a",
       2},
      {"\xE2\x82\xAC", 1},      // euro sign
      {"ab\xC3", 2},            // a lone lead byte at the end is not counted
      {"a\xE2\x82", 2},         // a cut 3-byte character is counted once
      {"\xF0\x9F\x98\x80", 1},  // above U+FFFF: counted the way the peer counts
      // ASCII runs longer than eight bytes around longer characters
      {"aaaaaaaaaaaaaaaaaaaa\xC3\xA9"
       "bbbbbbbbb",
       30},
      {"aaaaaaaaaaaaaaaa\xE2\x82", 17},
  };
  for (const Case& c : cases) {
    const std::string text(c.text);
    EXPECT_EQ(c.count, DataOutput::getUTF8CharCount(text)) << c.text;
    DataOutput out;
    out.writeUTF(&text);
    BytesBuilder expected;
    // The count and the bytes can disagree for cut text. For ab and a lone lead byte the count is
    // 2, yet all three bytes are written.
    expected.i32(c.count);
    if (c.count > 0) {
      expected.text(text);
    }
    EXPECT_EQ(expected.bytes(), bytesOf(out)) << c.text;
  }
  // A null string is the count -1 with nothing behind it, which keeps it apart from the empty
  // string with count 0.
  DataOutput out;
  out.writeUTF(nullptr);
  EXPECT_EQ(BytesBuilder().i32(-1).bytes(), bytesOf(out));
}

// Long strings, whose leading ASCII is copied in blocks: other characters before, at and after the block
// edges, and strings that end in a cut character.
TEST(DataOutputTest, LongStringsAreTheirCountAndTheirBytesAndReadBackWhole) {
  const size_t block = 16 * 1024;
  struct Case {
    size_t length;
    size_t at;  // where a two-byte character goes; length: none
    const char* tail;
  };
  // At block - 1 the two-byte character lies across the edge, with one byte in each block. At
  // block it starts the second one, and at 3 * block - 2 it ends the text. Where at equals length
  // the text is plain ASCII.
  const Case cases[] = {{block - 1, block - 1, ""},
                        {block, block, ""},
                        {block + 1, block + 1, ""},
                        {3 * block, 3 * block, ""},
                        {3 * block, 0, ""},
                        {3 * block, 100, ""},
                        {3 * block, block - 1, ""},
                        {3 * block, block, ""},
                        {3 * block, 2 * block + 1, ""},
                        {3 * block, 3 * block - 2, ""},
                        {2 * block, 2 * block, "\xC3"},
                        {2 * block, 2 * block, "\xE2\x82"}};
  for (const Case& c : cases) {
    std::string text(c.length, 'q');
    // Two bytes replace two, so the length in bytes stays the same while the character count drops
    // by one.
    if (c.at < c.length) text.replace(c.at, 2, "\xC3\xA9");
    text += c.tail;
    SCOPED_TRACE(::testing::Message() << c.length << " bytes, other character at " << c.at << ", tail "
                                      << std::string(c.tail).size());
    // The expected count comes from the code under test, so this test checks that writeUTF agrees
    // with getUTF8CharCount. The counts themselves are pinned by the short strings of the test
    // above.
    const int count = DataOutput::getUTF8CharCount(text);
    DataOutput out;
    out.writeUTF(&text);
    // A value behind the string shows that the block copy neither dropped nor added bytes at the
    // end.
    out.writeInt(7);
    EXPECT_TRUE(BytesBuilder().i32(count).text(text).i32(7).bytes() == bytesOf(out));
    if (*c.tail != '\0') {
      continue;  // a cut character is read back the way the peer reads it, not as it was
    }
    const Bytes written = bytesOf(out);
    DataInput in(written);
    EXPECT_TRUE(text == *in.readUTF());
    EXPECT_EQ(7, in.readInt());
  }
}

// A null array is the count -1 and an empty one the count 0, so a reader can tell them apart. A
// string array is a count followed by strings that each carry their own, so the empty string still
// takes four bytes.
TEST(DataOutputTest, ArraysCarryTheirCountAndNullIsMinusOne) {
  DataOutput out;
  const std::vector<char> chars = {'A', -2};
  const std::vector<long> longs = {-1};
  const std::vector<bool> bools = {true, false};
  const std::vector<short> shorts = {1, -1};
  const std::vector<std::string> strings = {"a", ""};
  const std::vector<korvane::byte> raw = {9, 8};
  out.writeCharArray(&chars);
  out.writeLongArray(&longs);
  out.writeBooleanArray(&bools);
  out.writeShortArray(&shorts);
  out.writeUTFArray(&strings);
  out.writeByteArray(&raw);
  out.writeIntArray(nullptr);
  out.writeDoubleArray(nullptr);
  const std::vector<int> none;
  out.writeIntArray(&none);
  EXPECT_EQ(BytesBuilder()
                .i32(2)
                .i16(0x0041)
                .i16(0xFFFE)
                .i32(1)
                .i64(-1)
                .i32(2)
                .i8(1)
                .i8(0)
                .i32(2)
                .i16(1)
                .i16(-1)
                .i32(2)
                .i32(1)
                .text("a")
                .i32(0)
                .i32(2)
                .i8(9)
                .i8(8)
                .i32(-1)
                .i32(-1)
                .i32(0)
                .bytes(),
            bytesOf(out));
}

// Going from 4 to 10 fills in six zero bytes. Going back to 2 changes nothing, so the next byte
// lands at offset 10 and the result has 11 bytes.
TEST(DataOutputTest, PositionPadsButNeverShortens) {
  DataOutput out;
  out.writeInt(7);
  out.position(10);
  EXPECT_EQ(10, out.position());
  out.position(2);
  out.writeByte(1);
  EXPECT_EQ(BytesBuilder().i32(7).i16(0).i32(0).i8(1).bytes(), bytesOf(out));
}

// With two arguments the first is an offset into what is already written. The bytes there are
// replaced and the position stays at 8. This suits a length or hash that is known only after the
// data behind it.
TEST(DataOutputTest, PositionalWritesPatchInPlace) {
  DataOutput out;
  out.writeZeroBytes(8);
  out.writeInt(0, 7);
  out.writeByte(7, 0x1AB);
  EXPECT_EQ(8, out.position());
  EXPECT_EQ(BytesBuilder().i32(7).i8(0).i8(0).i8(0).i8(0xAB).bytes(), bytesOf(out));
  // The whole value must lie inside the written bytes: an int at 5 would cover 5 to 8, and the
  // last valid offset is 7.
  EXPECT_THROW(out.writeInt(5, 1), exception::IllegalArgumentException);
  EXPECT_THROW(out.writeByte(-1, 1), exception::IllegalArgumentException);
}

// Each toByteArray call gives a separate copy, which later writes do not change. releaseByteArray
// gives the bytes away and leaves the output empty, at position 0.
TEST(DataOutputTest, ToByteArrayCopiesAndReleaseHandsOver) {
  DataOutput out;
  out.writeInt(3);
  std::unique_ptr<Bytes> first = out.toByteArray();
  std::unique_ptr<Bytes> second = out.toByteArray();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(*first, *second);
  out.writeInt(4);
  EXPECT_EQ(4u, first->size());

  const Bytes released = out.releaseByteArray();
  EXPECT_EQ(BytesBuilder().i32(3).i32(4).bytes(), released);
  EXPECT_EQ(8u, released.capacity());  // not the 4096 bytes reserved
  EXPECT_EQ(0, out.position());

  DataOutput big;
  // One byte more than the default size, so the buffer has to grow beyond what it starts with.
  big.writeZeroBytes(static_cast<int>(DataOutput::DEFAULT_SIZE) + 1);
  EXPECT_EQ(DataOutput::DEFAULT_SIZE + 1, big.releaseByteArray().size());
  // An output can be used again after a release and starts from 0.
  big.writeInt(1);
  EXPECT_EQ(4, big.position());

  // The size given is exactly what is written, 8 + 4 = 12 bytes, so the buffer is filled to its
  // last byte.
  DataOutput exact(12);
  exact.writeLong(1);
  exact.writeInt(2);
  EXPECT_EQ(BytesBuilder().i64(1).i32(2).bytes(), exact.releaseByteArray());
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
