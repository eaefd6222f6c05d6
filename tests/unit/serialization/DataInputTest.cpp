// DataInput: bounds-checked reads, their failure texts and positions, and counts from untrusted bytes.
#include "korvane/client/serialization/pimpl/DataInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Builds the failure text to compare with. Needed is the whole size of the refused read, not the
// number of bytes missing: an int array of two elements over four bytes gives 4 and 8.
std::string boundaryMessage(unsigned long available, unsigned long needed) {
  return "Not enough bytes in internal buffer. Available:" + std::to_string(available) +
         " bytes but needed " + std::to_string(needed) + " bytes";
}

// The bytes are listed in the order in which they are read, so a read of the wrong width shifts
// all that follow. A byte reads as unsigned, 0xFF giving 255, and a boolean is true for a nonzero
// byte such as 2. A character takes two bytes and keeps the low one: 0x1241 reads as 0x41, which
// is 'A'.
TEST(DataInputTest, ReadsPrimitivesBigEndian) {
  Bytes bytes = BytesBuilder()
                    .i32(5)
                    .i32(-2)
                    .i16(-2)
                    .i8(0xFF)
                    .i8(2)
                    .i16(0x0041)
                    .i16(0xFFFE)
                    .i16(0x1241)
                    .i64(-3)
                    .i32(0x3F800000)
                    .i64(0x3FF0000000000000LL)
                    .bytes();
  DataInput in(bytes);
  EXPECT_EQ(5, in.readInt());
  EXPECT_EQ(-2, in.readInt());
  EXPECT_EQ(-2, in.readShort());
  EXPECT_EQ(255, in.readByte());
  EXPECT_TRUE(in.readBoolean());
  EXPECT_EQ('A', in.readChar());
  EXPECT_EQ(static_cast<char>(-2), in.readChar());
  EXPECT_EQ('A', in.read<char>());
  // A long takes eight bytes in the stream, whatever width the platform gives the type.
  EXPECT_EQ(-3, in.read<long>());
  EXPECT_EQ(1.0f, in.readFloat());
  EXPECT_EQ(1.0, in.readDouble());
  EXPECT_EQ(0u, in.available());
  // The null pointers only select the overload by their type. A char counts two bytes, its size in
  // the stream and not in memory.
  EXPECT_EQ(8, DataInput::getSize(static_cast<long*>(nullptr)));
  EXPECT_EQ(2, DataInput::getSize(static_cast<char*>(nullptr)));
}

// An int is taken byte by byte. With three bytes there, the fourth fails with 0 available and 1
// needed, and the position has already moved to 3. After such a failure the input does not stand
// where the read began, unlike the string and array reads tested below.
TEST(DataInputTest, ShortReadConsumesWhatIsThereAndNamesTheMissingByte) {
  Bytes bytes = {0, 0, 5};
  DataInput in(bytes);
  try {
    in.readInt();
    FAIL();
  } catch (const exception::IOException& e) {
    EXPECT_EQ("DataInput::checkBoundary", e.getSource());
    EXPECT_EQ(boundaryMessage(0, 1), e.getMessage());
  }
  EXPECT_EQ(3, in.position());
  Bytes header(8);
  // The second argument is the starting position. 8 in an eight-byte buffer is the end, which is
  // allowed, but reading from there fails.
  DataInput atEnd(header, 8);
  EXPECT_THROW(atEnd.readByte(), exception::IOException);
  EXPECT_THROW(atEnd.readLong(), exception::IOException);
}

// The count in front of a string is in characters, not bytes. Here 2 stands for a one-byte and a
// two-byte character, so the position becomes 4 + 3 = 7. The count -1 gives a null pointer and
// takes four bytes, up to 11, while 0 gives an empty string.
TEST(DataInputTest, ReadsStringsByCharacterCount) {
  Bytes bytes = BytesBuilder().i32(2).text("a\xC3\xA9").i32(-1).i32(0).i32(1).text("\xE2\x82\xAC").bytes();
  DataInput in(bytes);
  EXPECT_EQ("a\xC3\xA9", *in.readUTF());
  EXPECT_EQ(7, in.position());
  EXPECT_EQ(nullptr, in.readUTF());
  EXPECT_EQ(11, in.position());
  EXPECT_EQ("", *in.readUTF());
  EXPECT_EQ("\xE2\x82\xAC", *in.readUTF());
}

// Strings longer than one step of eight bytes, ASCII runs mixed with longer characters.
TEST(DataInputTest, ReadsLongStringsWhole) {
  const std::string ascii(1000, 'v');
  // 9 + 1 + 15 + 1 + 1 = 27 characters in 30 bytes. The longer characters begin at bytes 9 and 26,
  // inside an eight-byte step rather than at its start.
  const std::string mixed = std::string(9, 'a') + "\xC3\xA9" + std::string(15, 'b') + "\xE2\x82\xAC" + "c";
  for (const auto& c : {std::make_pair(ascii, 1000), std::make_pair(mixed, 27)}) {
    Bytes bytes = BytesBuilder().i32(c.second).text(c.first).i32(7).bytes();
    DataInput in(bytes);
    EXPECT_EQ(c.first, *in.readUTF());
    // The int behind the string reads correctly only if the string ended at exactly its last byte.
    EXPECT_EQ(7, in.readInt());
  }
}

TEST(DataInputTest, MalformedStringsFailWithoutOverreading) {
  // 0x80 and 0xBF are continuation bytes, which cannot start a character. 0xF0 and 0xFF are
  // refused as first bytes too.
  for (int first : {0x80, 0xBF, 0xF0, 0xFF}) {
    Bytes bytes = BytesBuilder().i32(1).i8(first).bytes();
    DataInput in(bytes);
    try {
      in.readUTF();
      FAIL() << first;
    } catch (const exception::UTFDataFormatException& e) {
      EXPECT_EQ("DataInput::getNumBytesForUtf8Char", e.getSource());
      EXPECT_EQ("Malformed byte sequence", e.getMessage());
    }
    EXPECT_EQ(4, in.position());
  }
  // Strings cut short, also past long ASCII runs: the count alone is consumed.
  struct Cut {
    Bytes bytes;
    size_t available;
    size_t needed;
  };
  // Needed counts the bytes up to the end of the character that does not fit. In the first case
  // that is 1 + 1 = 2. In the second, ten ASCII bytes plus a three-byte character make 13 with 12
  // there, and the twelfth character is not reached.
  const Cut cuts[] = {{BytesBuilder().i32(2).text("a").bytes(), 1, 2},
                      {BytesBuilder().i32(12).text(std::string(10, 'a') + "\xE2\x82").bytes(), 12, 13}};
  for (const Cut& c : cuts) {
    DataInput in(c.bytes);
    try {
      in.readUTF();
      FAIL() << c.needed;
    } catch (const exception::IOException& e) {
      EXPECT_EQ(boundaryMessage(c.available, c.needed), e.getMessage());
    }
    EXPECT_EQ(4, in.position());
  }
  Bytes cutChar = BytesBuilder().i32(1).i8(0xE2).i8(0x82).bytes();
  DataInput cut(cutChar);
  EXPECT_THROW(cut.readUTF(), exception::IOException);
  // The 16 ASCII bytes fill two steps of eight, so the bad byte is met after they were accepted.
  // The position still goes no further than the count.
  Bytes lateMalformed = BytesBuilder().i32(17).text(std::string(16, 'a')).i8(0x80).bytes();
  DataInput late(lateMalformed);
  EXPECT_THROW(late.readUTF(), exception::UTFDataFormatException);
  EXPECT_EQ(4, late.position());
}

TEST(DataInputTest, LongStringsThatFailConsumeOnlyTheirCount) {
  // Past the blocks in which a long string's ASCII is copied: bytes missing at a block edge, and a byte
  // that starts no character there.
  const size_t block = 16 * 1024;
  // One byte below, at and above a block edge, and a whole number of blocks.
  for (size_t length : {block - 1, block, block + 1, 2 * block}) {
    SCOPED_TRACE(length);
    // The count asks for one character more than the text holds, so exactly one byte is missing.
    Bytes cut = BytesBuilder().i32(static_cast<int32_t>(length + 1)).text(std::string(length, 'a')).bytes();
    DataInput short_(cut);
    try {
      short_.readUTF();
      FAIL();
    } catch (const exception::IOException& e) {
      EXPECT_EQ(boundaryMessage(length, length + 1), e.getMessage());
    }
    EXPECT_EQ(4, short_.position());
    // Here the last byte is present but starts no character, so the failure is about format and
    // not about length.
    Bytes malformed =
        BytesBuilder().i32(static_cast<int32_t>(length + 1)).text(std::string(length, 'a')).i8(0x80).bytes();
    DataInput bad(malformed);
    EXPECT_THROW(bad.readUTF(), exception::UTFDataFormatException);
    EXPECT_EQ(4, bad.position());
  }
}

// Two ints need 8 bytes and 4 are left. The whole array is checked at once, so no element is read
// and the position stays just behind the count.
TEST(DataInputTest, ArrayCountsAreCheckedBeforeAllocating) {
  Bytes lying = BytesBuilder().i32(2).i32(1).bytes();
  DataInput in(lying);
  try {
    in.readIntArray();
    FAIL();
  } catch (const exception::IOException& e) {
    EXPECT_EQ(boundaryMessage(4, 8), e.getMessage());
  }
  EXPECT_EQ(4, in.position());
  // A count near the int limit times the element width must not wrap around.
  Bytes huge = BytesBuilder().i32(0x7FFFFFFF).bytes();
  // In 32 bits 0x7FFFFFFF times 2, 4 or 8 would wrap to -2, -4 or -8 and could pass a check for
  // enough bytes. Strings stand for width 4, since each element has at least its own four-byte
  // count.
  for (int width : {1, 2, 4, 8}) {
    DataInput h(huge);
    switch (width) {
      case 1:
        EXPECT_THROW(h.readByteArray(), exception::IOException);
        break;
      case 2:
        EXPECT_THROW(h.readShortArray(), exception::IOException);
        break;
      case 4:
        EXPECT_THROW(h.readUTFArray(), exception::IOException);
        break;
      default:
        EXPECT_THROW(h.readLongArray(), exception::IOException);
        break;
    }
  }
}

TEST(DataInputTest, MinusOneIsNullAndOtherNegativeCountsAreEmpty) {
  Bytes bytes = BytesBuilder().i32(-1).i32(0).bytes();
  DataInput in(bytes);
  EXPECT_EQ(nullptr, in.readByteArray());
  EXPECT_TRUE(in.readByteArray()->empty());
  // Every array and string form, for a count just below -1 and the most negative one: an empty result
  // that has consumed only the count.
  for (int32_t count : {-2, INT32_MIN}) {
    Bytes negative = BytesBuilder().i32(count).i32(7).bytes();
    // Each entry runs one read and returns the size of its result. They dereference without a
    // check, so a null result for these counts would crash rather than fail an expectation.
    const std::function<size_t(DataInput&)> reads[] = {
        [](DataInput& d) { return d.readByteArray()->size(); },
        [](DataInput& d) { return d.readBooleanArray()->size(); },
        [](DataInput& d) { return d.readCharArray()->size(); },
        [](DataInput& d) { return d.readShortArray()->size(); },
        [](DataInput& d) { return d.readIntArray()->size(); },
        [](DataInput& d) { return d.readLongArray()->size(); },
        [](DataInput& d) { return d.readFloatArray()->size(); },
        [](DataInput& d) { return d.readDoubleArray()->size(); },
        [](DataInput& d) { return d.readUTF()->size(); },
        [](DataInput& d) { return d.readUTFArray()->size(); },
    };
    for (size_t i = 0; i < sizeof(reads) / sizeof(reads[0]); ++i) {
      // A new input for each read, so that each starts at the count.
      DataInput d(negative);
      EXPECT_EQ(0u, reads[i](d)) << "read " << i << ", count " << count;
      EXPECT_EQ(4, d.position()) << "read " << i << ", count " << count;
      EXPECT_EQ(7, d.readInt()) << "read " << i << ", count " << count;
    }
  }
}

// The arrays lie one behind the other and are read in the same order. Each has its own count, and
// the elements have the widths of the single reads: two bytes for a character, eight for a long.
TEST(DataInputTest, ReadsEveryArrayForm) {
  Bytes bytes = BytesBuilder()
                    .i32(2)
                    .i8(0)
                    .i8(3)
                    .i32(2)
                    .i16(0x0041)
                    .i16(0xFFFE)
                    .i32(1)
                    .i16(-5)
                    .i32(1)
                    .i64(-1)
                    .i32(1)
                    .i32(0x3F800000)
                    .i32(1)
                    .i64(0x3FF0000000000000LL)
                    .i32(3)
                    .i32(1)
                    .text("a")
                    .i32(-1)
                    .i32(0)
                    .bytes();
  DataInput in(bytes);
  EXPECT_EQ(std::vector<bool>({false, true}), *in.readBooleanArray());
  EXPECT_EQ(std::vector<char>({'A', -2}), *in.readCharArray());
  EXPECT_EQ(std::vector<short>({-5}), *in.readShortArray());
  EXPECT_EQ(std::vector<long>({-1}), *in.readLongArray());
  EXPECT_EQ(std::vector<float>({1.0f}), *in.readFloatArray());
  EXPECT_EQ(std::vector<double>({1.0}), *in.readDoubleArray());
  // A null element, which no writer produces, reads as an empty string.
  EXPECT_EQ(std::vector<std::string>({"a", "", ""}), *in.readUTFArray());
}

// Moves beyond either end are refused and leave the position alone. From 4 of 8 bytes, skipping 5
// fails. Position 9 fails too, but 8, the end itself, is allowed.
TEST(DataInputTest, PositionSkipAndReadFully) {
  Bytes bytes = BytesBuilder().i32(1).i32(2).bytes();
  DataInput in(bytes);
  EXPECT_EQ(4, in.skipBytes(4));
  EXPECT_THROW(in.skipBytes(5), exception::IOException);
  EXPECT_THROW(in.skipBytes(-1), exception::IOException);
  EXPECT_EQ(4, in.position());
  EXPECT_THROW(in.position(9), exception::IOException);
  EXPECT_THROW(in.position(-1), exception::IOException);
  EXPECT_EQ(4, in.position());
  in.position(8);
  in.position(0);
  // The size of the target decides how much is read: three bytes, the leading zeros of the
  // big-endian 1. Five bytes then remain, so a target of six is refused without moving the
  // position.
  Bytes target(3);
  in.readFully(target);
  EXPECT_EQ(Bytes({0, 0, 0}), target);
  Bytes tooMany(6);
  EXPECT_THROW(in.readFully(tooMany), exception::IOException);
  EXPECT_EQ(3, in.position());

  // A negative start does not read in front of the buffer: nothing is available and reads fail.
  DataInput negative(bytes, -4);
  EXPECT_EQ(0u, negative.available());
  EXPECT_THROW(negative.readInt(), exception::IOException);
}

TEST(DataInputTest, NestingIsBoundedInDepthAndInCount) {
  // 1000 bytes leave room under the limit on the count, so the limit on depth is the one reached
  // here. Leaving one level makes room for exactly one more.
  Bytes bytes(1000);
  DataInput in(bytes);
  for (int i = 0; i < DataInput::kMaxNestingDepth; ++i) {
    in.enterNestedObject();
  }
  EXPECT_THROW(in.enterNestedObject(), exception::KorvaneSerializationException);
  in.leaveNestedObject();
  in.enterNestedObject();

  // Every object is left again, so the depth stays at one. The total number entered is limited
  // too, by the size of the input: three bytes allow three objects and the fourth is refused.
  Bytes three(3);
  DataInput small(three);
  for (int i = 0; i < 3; ++i) {
    small.enterNestedObject();
    small.leaveNestedObject();
  }
  EXPECT_THROW(small.enterNestedObject(), exception::KorvaneSerializationException);
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
