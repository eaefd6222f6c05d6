// DataInput: boundary checks, primitive reads, counted arrays and the UTF-8 string form.
#include "korvane/client/serialization/pimpl/DataInput.h"

#include <algorithm>
#include <cstring>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// The bytes are not copied, so the vector must outlive this input and must not be reallocated
// while it is read.
DataInput::DataInput(const std::vector<korvane::byte>& buffer) : DataInput(buffer.data(), buffer.size(), 0) {}

DataInput::DataInput(const std::vector<korvane::byte>& buffer, int offset)
    : DataInput(buffer.data(), buffer.size(), offset) {}

// The offset is not checked here; one outside the buffer makes available() report 0, and the next
// read of a byte throws.
DataInput::DataInput(const korvane::byte* bytes, size_t size, int offset)
    : buffer_(bytes), size_(size), position_(offset), nestingDepth_(0), objectsRead_(0) {}

int DataInput::position() const { return position_; }

// Moving back needs no check beyond the sign. Moving forward may reach the end exactly, so in a
// 10-byte buffer position 10 is accepted and 11 throws.
void DataInput::position(int newPosition) {
  if (newPosition < 0) {
    char message[100];
    util::snprintf(message, sizeof(message), "Position cannot be negative: %d", newPosition);
    throw exception::IOException("DataInput::position", message);
  }
  if (newPosition > position_) {
    // Widening to 64 bits before subtracting keeps the distance from overflowing an int.
    checkAvailable(static_cast<uint64_t>(static_cast<int64_t>(newPosition) - position_));
  }
  position_ = newPosition;
}

size_t DataInput::size() const { return size_; }

// Testing the position first keeps the unsigned subtraction from wrapping round to a huge size.
size_t DataInput::available() const {
  if (position_ < 0 || static_cast<size_t>(position_) >= size_) {
    return 0;
  }
  return size_ - static_cast<size_t>(position_);
}

void DataInput::checkAvailable(uint64_t count) const {
  const size_t left = available();
  if (count > left) {
    char message[100];
    util::snprintf(message, sizeof(message),
                   "Not enough bytes in internal buffer. Available:%llu bytes but needed %llu bytes",
                   static_cast<unsigned long long>(left), static_cast<unsigned long long>(count));
    throw exception::IOException("DataInput::checkBoundary", message);
  }
}

int DataInput::skipBytes(int count) {
  // A negative count, taken as unsigned, is far beyond any buffer.
  checkAvailable(static_cast<uint32_t>(count));
  position_ += count;
  return count;
}

// The vector's size sets how many bytes are read, so the caller must size it first. If too few
// bytes remain, this throws before copying and the position stays put.
void DataInput::readFully(std::vector<korvane::byte>& bytes) {
  checkAvailable(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), buffer_ + position_, bytes.size());
    position_ += static_cast<int>(bytes.size());
  }
}

void DataInput::readFully(std::vector<char>& bytes) {
  checkAvailable(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), buffer_ + position_, bytes.size());
    position_ += static_cast<int>(bytes.size());
  }
}

korvane::byte DataInput::readByte() {
  checkAvailable(1);
  return buffer_[position_++];
}

bool DataInput::readBoolean() { return readByte() != 0; }

// A character takes two bytes on the wire. The first is read and dropped, so the position stays in
// step while the low byte becomes the char.
char DataInput::readChar() {
  readByte();
  return static_cast<char>(readByte());
}

short DataInput::readShort() {
  // The two reads are separate statements because the high byte must be taken first, and operands
  // of one expression have no fixed order.
  uint32_t high = readByte();
  uint32_t low = readByte();
  return static_cast<short>(static_cast<uint16_t>((high << 8) | low));
}

// One bounds test covers the four bytes in the usual case. Bytes 00 00 01 00 give 256.
uint32_t DataInput::readUInt32() {
  if (available() >= 4) {
    const korvane::byte* p = buffer_ + position_;
    position_ += 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  }
  // Short of bytes: consume what is there and fail at the first missing byte.
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 8) | readByte();
  }
  return value;
}

uint64_t DataInput::readUInt64() {
  if (available() >= 8) {
    // The high half is read in its own statement, so the order of the two reads is fixed.
    uint64_t high = readUInt32();
    return (high << 32) | readUInt32();
  }
  // With fewer than 8 bytes left, going byte by byte uses up the remainder before readByte throws,
  // as readUInt32 does.
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = (value << 8) | readByte();
  }
  return value;
}

int DataInput::readInt() { return static_cast<int>(readUInt32()); }

int64_t DataInput::readLong() { return static_cast<int64_t>(readUInt64()); }

float DataInput::readFloat() {
  uint32_t bits = readUInt32();
  float value;
  // memcpy moves the bit pattern across without the undefined behaviour of reading an integer
  // through a float pointer.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

double DataInput::readDouble() {
  uint64_t bits = readUInt64();
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Reads the length prefix shared by strings and arrays. The callers turn -1 into a null pointer,
// while 0 gives an empty value.
int DataInput::readCount(int elementWidth) {
  int count = readInt();
  if (count < -1) {
    // Only -1 stands for null; any other negative count reads as an empty value, which is always safe.
    return 0;
  }
  if (count > 0) {
    // Checking here, before the caller allocates, stops a bad count from reserving huge memory: a
    // count of 1000 at width 4 needs 4000 bytes present. The product is formed in 64 bits, so it
    // cannot overflow.
    checkAvailable(static_cast<uint64_t>(count) * static_cast<uint64_t>(elementWidth));
  }
  return count;
}

// The top four bits of the first byte give the length: 0x41 is 1 byte, 0xC3 is 2 and 0xE2 is 3.
// Continuation bytes (0x80 to 0xBF) and leads from 0xF0 up throw.
int DataInput::getNumBytesForUtf8Char(const korvane::byte* p) {
  switch (*p >> 4) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
      return 1;
    case 0xC:
    case 0xD:
      return 2;
    case 0xE:
      return 3;
    default:
      throw exception::UTFDataFormatException("DataInput::getNumBytesForUtf8Char", "Malformed byte sequence");
  }
}

std::unique_ptr<std::string> DataInput::readUTF() {
  // The count is in characters, not bytes. Width 1 is the least a character can take, so this
  // check is a lower bound and the loops below test the real length.
  int count = readCount(1);
  if (count == -1) {
    return std::unique_ptr<std::string>();
  }
  // Walk the characters without moving, so that a failure leaves only the count consumed. A run of ASCII
  // bytes is as many one-byte characters, passed in one step; the leading ASCII of a long string is also
  // copied as each block of it is checked, so that its bytes are read from memory once.
  const korvane::byte* const start = buffer_ + (count > 0 ? position_ : 0);
  const uint64_t left = available();
  std::unique_ptr<std::string> value(new std::string());
  uint64_t length = 0;
  int remaining = count;
  if (count >= static_cast<int>(util::kAsciiCopyBlock)) {
    // Reserves one byte per character, capped at what is left; text with longer characters may
    // make the string grow later.
    value->reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), left)));
    size_t run = util::kAsciiCopyBlock;
    // A run shorter than a full block means a non-ASCII byte, the end of the characters or the end
    // of the buffer, and the second loop takes over from there.
    while (run == util::kAsciiCopyBlock) {
      const size_t block = static_cast<size_t>(std::min<uint64_t>(
          std::min<uint64_t>(static_cast<uint64_t>(remaining), left - length), util::kAsciiCopyBlock));
      run = util::asciiPrefixLength(start + length, block);
      value->append(reinterpret_cast<const char*>(start + length), run);
      length += run;
      remaining -= static_cast<int>(run);
    }
  }
  // Bytes before this mark are already in value, so the final append must start from it.
  const uint64_t copied = length;
  while (remaining > 0) {
    const size_t run = util::asciiPrefixLength(
        start + length,
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(remaining), left - length)));
    length += run;
    remaining -= static_cast<int>(run);
    if (remaining == 0) {
      break;
    }
    // position_ has not moved, so the checks compare the whole length so far with what is left:
    // first that the lead byte exists, then that its character is complete. For C3 A9 at the
    // start, they ask for 1 and then 2 bytes.
    checkAvailable(length + 1);
    length += static_cast<uint64_t>(getNumBytesForUtf8Char(start + length));
    checkAvailable(length);
    --remaining;
  }
  value->append(reinterpret_cast<const char*>(start + copied), static_cast<size_t>(length - copied));
  // Moves by bytes, not characters: a count of 2 for 61 C3 A9 advances the position by 3.
  position_ += static_cast<int>(length);
  return value;
}

std::unique_ptr<std::vector<korvane::byte> > DataInput::readByteArray() {
  int count = readCount(1);
  if (count == -1) {
    return std::unique_ptr<std::vector<korvane::byte> >();
  }
  std::unique_ptr<std::vector<korvane::byte> > values(
      new std::vector<korvane::byte>(static_cast<size_t>(count)));
  readFully(*values);
  return values;
}

std::unique_ptr<std::vector<bool> > DataInput::readBooleanArray() {
  int count = readCount(1);
  if (count == -1) {
    return std::unique_ptr<std::vector<bool> >();
  }
  std::unique_ptr<std::vector<bool> > values(new std::vector<bool>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readBoolean();
  }
  return values;
}

// The width is 2 because readChar takes two bytes for each element, though the vector holds
// one-byte chars.
std::unique_ptr<std::vector<char> > DataInput::readCharArray() {
  int count = readCount(2);
  if (count == -1) {
    return std::unique_ptr<std::vector<char> >();
  }
  std::unique_ptr<std::vector<char> > values(new std::vector<char>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readChar();
  }
  return values;
}

std::unique_ptr<std::vector<short> > DataInput::readShortArray() {
  int count = readCount(2);
  if (count == -1) {
    return std::unique_ptr<std::vector<short> >();
  }
  std::unique_ptr<std::vector<short> > values(new std::vector<short>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readShort();
  }
  return values;
}

std::unique_ptr<std::vector<int> > DataInput::readIntArray() {
  int count = readCount(4);
  if (count == -1) {
    return std::unique_ptr<std::vector<int> >();
  }
  std::unique_ptr<std::vector<int> > values(new std::vector<int>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readInt();
  }
  return values;
}

// An element is 8 bytes on the wire whatever the size of long on the platform.
std::unique_ptr<std::vector<long> > DataInput::readLongArray() {
  int count = readCount(8);
  if (count == -1) {
    return std::unique_ptr<std::vector<long> >();
  }
  std::unique_ptr<std::vector<long> > values(new std::vector<long>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = static_cast<long>(readLong());
  }
  return values;
}

std::unique_ptr<std::vector<float> > DataInput::readFloatArray() {
  int count = readCount(4);
  if (count == -1) {
    return std::unique_ptr<std::vector<float> >();
  }
  std::unique_ptr<std::vector<float> > values(new std::vector<float>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readFloat();
  }
  return values;
}

std::unique_ptr<std::vector<double> > DataInput::readDoubleArray() {
  int count = readCount(8);
  if (count == -1) {
    return std::unique_ptr<std::vector<double> >();
  }
  std::unique_ptr<std::vector<double> > values(new std::vector<double>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    (*values)[static_cast<size_t>(i)] = readDouble();
  }
  return values;
}

std::unique_ptr<std::vector<std::string> > DataInput::readUTFArray() {
  // Each string takes at least its 4-byte count.
  int count = readCount(4);
  if (count == -1) {
    return std::unique_ptr<std::vector<std::string> >();
  }
  std::unique_ptr<std::vector<std::string> > values(new std::vector<std::string>(static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<std::string> value = readUTF();
    // A vector element cannot be null, so a null string in the stream leaves the empty string that
    // was already there.
    if (value) {
      (*values)[static_cast<size_t>(i)].swap(*value);
    }
  }
  return values;
}

// Call before reading a nested object, and pair it with leaveNestedObject. Both limits are tested
// before either counter moves, so a refused entry needs no matching leave.
void DataInput::enterNestedObject() {
  char message[100];
  if (nestingDepth_ >= kMaxNestingDepth) {
    util::snprintf(message, sizeof(message), "Objects in the stream nest deeper than %d levels",
                   kMaxNestingDepth);
    throw exception::KorvaneSerializationException("DataInput::enterNestedObject", message);
  }
  // objectsRead_ is a running total that leaving does not lower, so it also bounds objects read
  // side by side. With a 20-byte stream, the 21st object is refused.
  if (objectsRead_ >= size_) {
    util::snprintf(message, sizeof(message), "More objects read than the stream has bytes (%lu)",
                   static_cast<unsigned long>(size_));
    throw exception::KorvaneSerializationException("DataInput::enterNestedObject", message);
  }
  ++nestingDepth_;
  ++objectsRead_;
}

void DataInput::leaveNestedObject() {
  // The floor at 0 keeps an unmatched leave from making the depth negative, which would let later
  // objects nest deeper than the limit.
  if (nestingDepth_ > 0) {
    --nestingDepth_;
  }
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
