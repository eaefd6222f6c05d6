// DataInput: the bounds-checked big-endian reader of serialized values.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAINPUT_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAINPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Reads the forms DataOutput writes from a borrowed buffer, which must stay alive and unchanged while it
// is read. The bytes are untrusted: every read checks what is left first and fails with IOException
// ("DataInput::checkBoundary") instead of reading past the end; a count is accepted only when its elements
// fit in the remaining bytes, and nothing is allocated before that check. A count of -1 is the null string
// or array; other negative counts give an empty one. After a failure the reader stays usable: a primitive
// read has consumed the bytes that were there, an array or string read its count. Belongs to one
// deserialization call on one thread.
class DataInput {
 public:
  // Deepest nesting of objects read from one buffer (see enterNestedObject).
  static constexpr int kMaxNestingDepth = 256;

  explicit DataInput(const std::vector<korvane::byte>& buffer);
  // Starts at `offset`; a negative offset makes every read fail the boundary check.
  DataInput(const std::vector<korvane::byte>& buffer, int offset);
  // Reads the `size` bytes at `bytes` (null only when `size` is 0) from `offset` on.
  DataInput(const korvane::byte* bytes, size_t size, int offset);

  DataInput(const DataInput&) = delete;
  DataInput& operator=(const DataInput&) = delete;

  int position() const;
  // Moving forward first requires the bytes in between; moving back needs no check. A negative position
  // is refused with IOException. Nothing moves when it throws.
  void position(int newPosition);
  // Length of the whole buffer.
  size_t size() const;
  // Bytes between the position and the end; 0 at or beyond the end.
  size_t available() const;
  // The boundary check: IOException when `count` exceeds available().
  void checkAvailable(uint64_t count) const;
  // Checks `count` bytes (a negative count fails), then advances; returns `count`.
  int skipBytes(int count);
  // Fills all of `bytes` (its current size) from the stream, after one check.
  void readFully(std::vector<korvane::byte>& bytes);
  void readFully(std::vector<char>& bytes);

  korvane::byte readByte();  // 0 to 255
  bool readBoolean();        // true when the byte is not 0
  char readChar();           // 2 bytes; the first is skipped
  short readShort();
  int readInt();
  int64_t readLong();
  float readFloat();
  double readDouble();

  // Same as the named reads; T is byte, char, bool, short, int, long, float or double.
  template <typename T>
  T read();

  // Null for count -1, an empty string for 0, otherwise that many UTF-8 characters copied unchanged.
  // UTFDataFormatException for a first byte that starts no character.
  std::unique_ptr<std::string> readUTF();

  // Owned by the caller; null for count -1, empty for 0.
  std::unique_ptr<std::vector<korvane::byte> > readByteArray();
  std::unique_ptr<std::vector<bool> > readBooleanArray();
  std::unique_ptr<std::vector<char> > readCharArray();  // each element the second of its 2 bytes
  std::unique_ptr<std::vector<short> > readShortArray();
  std::unique_ptr<std::vector<int> > readIntArray();
  std::unique_ptr<std::vector<long> > readLongArray();  // int64 narrowed to the platform's long
  std::unique_ptr<std::vector<float> > readFloatArray();
  std::unique_ptr<std::vector<double> > readDoubleArray();
  // A null element (count -1, which no writer produces) becomes an empty string.
  std::unique_ptr<std::vector<std::string> > readUTFArray();

  // Length of the UTF-8 character whose first byte `p` points at: 1, 2 or 3; UTFDataFormatException for
  // 80-BF and F0-FF.
  static int getNumBytesForUtf8Char(const korvane::byte* p);

  // Width of each type in the stream.
  static int getSize(korvane::byte*) { return 1; }
  static int getSize(char*) { return 2; }
  static int getSize(bool*) { return 1; }
  static int getSize(short*) { return 2; }
  static int getSize(int*) { return 4; }
  static int getSize(long*) { return 8; }
  static int getSize(float*) { return 4; }
  static int getSize(double*) { return 8; }

  // Objects nest by positions that come from the stream: fields of one object may even point at the same
  // nested object, so that reading them all could take exponential time. Every object read from this
  // buffer is bracketed by these two. KorvaneSerializationException refuses the object that would nest
  // deeper than kMaxNestingDepth, and the one that would make more objects read than the buffer has bytes
  // (a well-formed stream holds each object once, and every object takes at least one byte).
  void enterNestedObject();
  void leaveNestedObject();

 private:
  uint32_t readUInt32();
  uint64_t readUInt64();
  // Reads an element count: -1 stays -1, other negative counts give 0; counts whose elements do not fit
  // are refused before anything is allocated.
  int readCount(int elementWidth);

  const korvane::byte* const buffer_;
  const size_t size_;
  int position_;
  int nestingDepth_;
  uint64_t objectsRead_;
};

template <>
inline korvane::byte DataInput::read<korvane::byte>() {
  return readByte();
}
template <>
inline char DataInput::read<char>() {
  return readChar();
}
template <>
inline bool DataInput::read<bool>() {
  return readBoolean();
}
template <>
inline short DataInput::read<short>() {
  return readShort();
}
template <>
inline int DataInput::read<int>() {
  return readInt();
}
template <>
inline long DataInput::read<long>() {
  return static_cast<long>(readLong());
}
template <>
inline float DataInput::read<float>() {
  return readFloat();
}
template <>
inline double DataInput::read<double>() {
  return readDouble();
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAINPUT_H_
