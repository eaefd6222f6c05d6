// DataOutput: the growable big-endian byte writer under every serialized value.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAOUTPUT_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAOUTPUT_H_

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

// Appends primitives, strings and arrays in the serialized form (integers big-endian, two's complement;
// counts are int32, -1 for a null string or array). Belongs to one serialization call on one thread.
class DataOutput {
 public:
  static constexpr size_t DEFAULT_SIZE = 4096;

  // An empty output with DEFAULT_SIZE bytes reserved.
  DataOutput();
  // An empty output with `initialCapacity` bytes reserved: the exact size, when the caller knows it, costs
  // one allocation and no copy on release.
  explicit DataOutput(size_t initialCapacity);
  virtual ~DataOutput();

  DataOutput(const DataOutput&) = delete;
  DataOutput& operator=(const DataOutput&) = delete;

  void writeByte(int value);  // the low 8 bits
  void writeBoolean(bool value);
  void writeChar(int value);   // bits 15-8, then 7-0
  void writeShort(int value);  // bits 15-8, then 7-0
  void writeInt(int value);
  void writeLong(int64_t value);
  void writeFloat(float value);    // IEEE 754 bit pattern, as writeInt
  void writeDouble(double value);  // IEEE 754 bit pattern, as writeLong

  // Null: count -1 only. Otherwise the character count of getUTF8CharCount, then, when it is 1 or more,
  // the string's bytes unchanged (the string holds UTF-8).
  void writeUTF(const std::string* value);

  // Arrays: null gives count -1; otherwise the element count, then the elements.
  void writeByteArray(const std::vector<korvane::byte>* values);
  void writeBooleanArray(const std::vector<bool>* values);
  // Each char widened as a signed value to 16 bits: 00 41 for 'A', FF FE for -2.
  void writeCharArray(const std::vector<char>* values);
  void writeShortArray(const std::vector<short>* values);
  void writeIntArray(const std::vector<int>* values);
  // Each element sign-extended to 64 bits, whatever the width of the platform's long.
  void writeLongArray(const std::vector<long>* values);
  void writeFloatArray(const std::vector<float>* values);
  void writeDoubleArray(const std::vector<double>* values);
  // The string count, then each string in the writeUTF form.
  void writeUTFArray(const std::vector<std::string>* values);

  // Raw bytes, no count.
  void write(const std::vector<korvane::byte>& bytes);
  void writeBytes(const korvane::byte* bytes, unsigned int length);
  void writeZeroBytes(int count);  // count 0x00 bytes; nothing for 0 or less

  // Overwrite already written bytes; the position does not move.
  // REQUIRES: 0 <= pos and pos + width <= position(); otherwise IllegalArgumentException.
  void writeInt(int pos, int value);
  void writeByte(int pos, int value);

  // Bytes written so far.
  int position() const;
  // Appends 0x00 bytes until `newPosition` bytes are written; never shortens.
  void position(unsigned int newPosition);

  // A copy of every byte written, owned by the caller; the writer keeps its bytes.
  std::unique_ptr<std::vector<korvane::byte> > toByteArray() const;
  // The written bytes, leaving this writer empty. They are moved out when at most half the reservation is
  // spare, else copied to their exact size, so that a blob kept for long does not hold the reservation.
  std::vector<korvane::byte> releaseByteArray();

  // The count writeUTF writes: one per step, each step as long as its first byte says (00-7F: 1,
  // C0-DF: 2, any other byte of 80 or more: 3). A character cut short by the end is counted when at least
  // one byte follows its first byte. This is how the peer counts, so a 4-byte character above U+FFFF
  // (F0..) counts as one 3-byte step plus whatever its last byte makes; the reader follows the same table.
  static int getUTF8CharCount(const std::string& value);

 private:
  // getUTF8CharCount of the `length` bytes at `bytes`.
  static int charCount(const korvane::byte* bytes, size_t length);
  void appendInt(uint32_t value);
  void appendLong(uint64_t value);
  void writeCount(const void* values, size_t count);

  std::vector<korvane::byte> outputStream_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DATAOUTPUT_H_
