// Position/limit bookkeeping and big-endian accessors of ByteBuffer.
#include "korvane/util/ByteBuffer.h"

#include <cstring>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace util {

// Reads and writes big-endian values in a caller's memory, between a moving position and a limit.
// After writing, flip() turns the written bytes into the readable range; compact() or clear() then
// makes room for writing again. The fixed-size accessors call require() first, so they throw
// before touching memory or moving the position, whereas readBytes() settles for what is left.
ByteBuffer::ByteBuffer(byte* buffer, uint32_t capacity)
    : position_(0), limit_(capacity), capacity_(capacity), buffer_(buffer) {}

ByteBuffer& ByteBuffer::flip() {
  // The limit must take the old position before that is reset, or the written length would be
  // lost.
  limit_ = position_;
  position_ = 0;
  return *this;
}

ByteBuffer& ByteBuffer::compact() {
  const uint32_t unread = remaining();
  if (unread > 0 && position_ > 0) {
    // memmove, because the ranges can overlap: with position 2 and limit 10, bytes 2 to 9 move to
    // 0 to 7, and writing goes on at 8.
    std::memmove(buffer_, buffer_ + position_, unread);
  }
  position_ = unread;
  limit_ = capacity_;
  return *this;
}

ByteBuffer& ByteBuffer::clear() {
  // Just the bounds are reset; the old bytes stay until overwritten.
  position_ = 0;
  limit_ = capacity_;
  return *this;
}

void ByteBuffer::position(uint32_t newPosition) {
  // A position equal to the limit is accepted and leaves nothing to read.
  if (newPosition > limit_) {
    throw client::exception::IndexOutOfBoundsException(
        "ByteBuffer::position",
        "Position " + std::to_string(newPosition) + " is past the limit " + std::to_string(limit_));
  }
  position_ = newPosition;
}

void ByteBuffer::safeIncrementPosition(uint32_t n) {
  require(n, "ByteBuffer::safeIncrementPosition");
  position_ += n;
}

uint32_t ByteBuffer::readBytes(void* destination, uint32_t n) {
  // Asking for 8 bytes with 5 left copies 5 and returns 5; at the limit it returns 0, so callers
  // must use the returned count.
  const uint32_t count = n < remaining() ? n : remaining();
  if (count > 0) {
    std::memcpy(destination, buffer_ + position_, count);
    position_ += count;
  }
  return count;
}

byte ByteBuffer::readByte() {
  require(1, "ByteBuffer::readByte");
  return buffer_[position_++];
}

int16_t ByteBuffer::readShort() {
  require(2, "ByteBuffer::readShort");
  // Built unsigned and converted at the end, so that the top bit becomes the sign: FF FE is 65534,
  // returned as -2.
  const uint16_t value = static_cast<uint16_t>((buffer_[position_] << 8) | buffer_[position_ + 1]);
  position_ += 2;
  return static_cast<int16_t>(value);
}

int32_t ByteBuffer::readInt() {
  require(4, "ByteBuffer::readInt");
  const byte* p = buffer_ + position_;
  // Each byte is widened to unsigned before its shift, as a high byte of 0x80 or more would
  // otherwise be shifted into the sign bit of an int.
  const uint32_t value = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  position_ += 4;
  return static_cast<int32_t>(value);
}

void ByteBuffer::writeByte(char value) {
  require(1, "ByteBuffer::writeByte");
  buffer_[position_++] = static_cast<byte>(value);
}

void ByteBuffer::writeShort(int16_t value) {
  require(2, "ByteBuffer::writeShort");
  const uint16_t bits = static_cast<uint16_t>(value);
  buffer_[position_] = static_cast<byte>(bits >> 8);
  buffer_[position_ + 1] = static_cast<byte>(bits);
  position_ += 2;
}

void ByteBuffer::writeInt(int32_t value) {
  require(4, "ByteBuffer::writeInt");
  const uint32_t bits = static_cast<uint32_t>(value);
  byte* p = buffer_ + position_;
  // Highest byte first, the order readInt() expects: 258 is stored as 0, 0, 1, 2.
  p[0] = static_cast<byte>(bits >> 24);
  p[1] = static_cast<byte>(bits >> 16);
  p[2] = static_cast<byte>(bits >> 8);
  p[3] = static_cast<byte>(bits);
  position_ += 4;
}

void ByteBuffer::require(uint32_t n, const char* source) const {
  // Compares with the bytes left instead of adding n to the position, a sum that could wrap around
  // in 32 bits.
  if (remaining() < n) {
    throw client::exception::IndexOutOfBoundsException(
        source, "Needs " + std::to_string(n) + " bytes, " + std::to_string(remaining()) + " remain");
  }
}

}  // namespace util
}  // namespace korvane
