// A window with position and limit over a block of bytes that someone else owns.
#ifndef KORVANE_UTIL_BYTEBUFFER_H_
#define KORVANE_UTIL_BYTEBUFFER_H_

#include <cstdint>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
class Socket;
}
namespace util {

// Keeps 0 <= position <= limit <= capacity: bytes are put between position and limit, `flip` turns the
// window over to read them back, `compact` keeps the unread rest at the start. The single-value accessors
// are big-endian and throw IndexOutOfBoundsException rather than step past the limit. Not thread-safe.
class ByteBuffer {
 public:
  // Borrows `buffer` of `capacity` bytes, which must outlive the window. Position 0, limit = capacity.
  ByteBuffer(byte* buffer, uint32_t capacity);

  // limit = position, position = 0. Returns this buffer.
  ByteBuffer& flip();
  // Moves the bytes from position to limit to the start of the block, then position = their count and
  // limit = capacity. Returns this buffer.
  ByteBuffer& compact();
  // position = 0, limit = capacity; the bytes stay. Returns this buffer.
  ByteBuffer& clear();

  uint32_t remaining() const { return limit_ - position_; }
  bool hasRemaining() const { return position_ < limit_; }
  uint32_t position() const { return position_; }
  uint32_t limit() const { return limit_; }
  uint32_t capacity() const { return capacity_; }
  // Sets the position. Throws IndexOutOfBoundsException past the limit.
  void position(uint32_t newPosition);
  // Adds `n` to the position. Throws IndexOutOfBoundsException past the limit.
  void safeIncrementPosition(uint32_t n);
  // Address of the byte at the position; `remaining()` bytes may be read or written there.
  byte* ix() const { return buffer_ + position_; }

  // Copies min(n, remaining()) bytes from the position to `destination`, advances by that count and
  // returns it.
  uint32_t readBytes(void* destination, uint32_t n);

  // One receive from `socket` with `flags` into the bytes from the position up to the limit, at most `max`
  // of them (negative: no bound beyond the limit); the position advances by the count received, which is
  // returned (0 when the socket would block). The socket's IOException passes.
  int readFrom(client::Socket& socket, int flags = 0);
  int readFrom(client::Socket& socket, int max, int flags);

  byte readByte();
  int16_t readShort();
  int32_t readInt();
  void writeByte(char value);
  void writeShort(int16_t value);
  void writeInt(int32_t value);

 private:
  // Throws IndexOutOfBoundsException from `source` when fewer than `n` bytes remain.
  void require(uint32_t n, const char* source) const;

  uint32_t position_;
  uint32_t limit_;
  uint32_t capacity_;
  byte* buffer_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_BYTEBUFFER_H_
