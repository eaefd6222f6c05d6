// A little-endian reader and writer at a moving index over a byte block that it does not own by itself.
#ifndef KORVANE_UTIL_LITTLEENDIANBUFFERWRAPPER_H_
#define KORVANE_UTIL_LITTLEENDIANBUFFERWRAPPER_H_

#include <cstdint>
#include <cstring>

#include "korvane/util/Byte.h"

namespace korvane {
namespace util {

// The base of the protocol frame. It only moves bytes: every operation REQUIRES that the bytes it touches
// lie inside the block (the deriving class checks bounds against what it knows of the frame). Integers are
// stored in two's complement, least significant byte first, whatever the host's byte order.
class LittleEndianBufferWrapper {
 public:
  LittleEndianBufferWrapper(const LittleEndianBufferWrapper&) = delete;
  LittleEndianBufferWrapper& operator=(const LittleEndianBufferWrapper&) = delete;

 protected:
  // No block: buffer_ null, capacity_ and index_ -1.
  LittleEndianBufferWrapper() : buffer_(nullptr), capacity_(-1), index_(-1) {}
  ~LittleEndianBufferWrapper() = default;

  // Borrows `buffer` of `capacity` usable bytes; the next field is read or written at `index`.
  void wrap(byte* buffer, int32_t capacity, int32_t index) {
    buffer_ = buffer;
    capacity_ = capacity;
    index_ = index;
  }

  // Fixed-width values at an absolute offset; the index does not move.
  uint8_t getUint8At(int32_t offset) const { return buffer_[offset]; }
  uint16_t getUint16At(int32_t offset) const { return static_cast<uint16_t>(load(offset, 2)); }
  uint32_t getUint32At(int32_t offset) const { return static_cast<uint32_t>(load(offset, 4)); }
  uint64_t getUint64At(int32_t offset) const { return load(offset, 8); }
  void setUint8At(int32_t offset, uint8_t value) { buffer_[offset] = value; }
  void setUint16At(int32_t offset, uint16_t value) { store(offset, value, 2); }
  void setUint32At(int32_t offset, uint32_t value) { store(offset, value, 4); }
  void setUint64At(int32_t offset, uint64_t value) { store(offset, value, 8); }

  // Fixed-width values at the index, which then moves past them.
  uint8_t readUint8() { return buffer_[index_++]; }
  uint16_t readUint16() { return static_cast<uint16_t>(advance(load(index_, 2), 2)); }
  uint32_t readUint32() { return static_cast<uint32_t>(advance(load(index_, 4), 4)); }
  uint64_t readUint64() { return advance(load(index_, 8), 8); }
  void writeUint8(uint8_t value) { buffer_[index_++] = value; }
  void writeUint16(uint16_t value) { advance(store(index_, value, 2), 2); }
  void writeUint32(uint32_t value) { advance(store(index_, value, 4), 4); }
  void writeUint64(uint64_t value) { advance(store(index_, value, 8), 8); }

  // `count` raw bytes between the index and `bytes`; the index moves past them.
  void readBytes(void* bytes, int32_t count) {
    if (count > 0) {
      std::memcpy(bytes, buffer_ + index_, static_cast<size_t>(count));
      index_ += count;
    }
  }
  void writeBytes(const void* bytes, int32_t count) {
    if (count > 0) {
      std::memcpy(buffer_ + index_, bytes, static_cast<size_t>(count));
      index_ += count;
    }
  }

  byte* buffer_;
  int32_t capacity_;
  int32_t index_;

 private:
  uint64_t load(int32_t offset, int width) const {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = (value << 8) | buffer_[offset + i];
    }
    return value;
  }
  uint64_t store(int32_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      buffer_[offset + i] = static_cast<byte>(value >> (8 * i));
    }
    return value;
  }
  uint64_t advance(uint64_t value, int width) {
    index_ += width;
    return value;
  }
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_LITTLEENDIANBUFFERWRAPPER_H_
