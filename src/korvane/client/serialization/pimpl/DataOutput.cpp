// DataOutput: big-endian appends and the positional patches of the portable field table.
#include "korvane/client/serialization/pimpl/DataOutput.h"

#include <algorithm>
#include <cstring>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

DataOutput::DataOutput() : DataOutput(DEFAULT_SIZE) {}

// Reserves capacity without adding bytes, so position() still starts at 0.
DataOutput::DataOutput(size_t initialCapacity) { outputStream_.reserve(initialCapacity); }

DataOutput::~DataOutput() {}

void DataOutput::writeByte(int value) { outputStream_.push_back(static_cast<korvane::byte>(value & 0xFF)); }

void DataOutput::writeBoolean(bool value) { outputStream_.push_back(value ? 1 : 0); }

// Characters take two bytes, matching readChar on the input side.
void DataOutput::writeChar(int value) { writeShort(value); }

void DataOutput::writeShort(int value) {
  outputStream_.push_back(static_cast<korvane::byte>((value >> 8) & 0xFF));
  outputStream_.push_back(static_cast<korvane::byte>(value & 0xFF));
}

// Collecting the four bytes first lets the vector check its capacity once instead of four times.
// The value 258 is appended as 00 00 01 02.
void DataOutput::appendInt(uint32_t value) {
  korvane::byte bytes[4] = {static_cast<korvane::byte>(value >> 24), static_cast<korvane::byte>(value >> 16),
                            static_cast<korvane::byte>(value >> 8), static_cast<korvane::byte>(value)};
  outputStream_.insert(outputStream_.end(), bytes, bytes + 4);
}

void DataOutput::appendLong(uint64_t value) {
  appendInt(static_cast<uint32_t>(value >> 32));
  appendInt(static_cast<uint32_t>(value));
}

void DataOutput::writeInt(int value) { appendInt(static_cast<uint32_t>(value)); }

void DataOutput::writeLong(int64_t value) { appendLong(static_cast<uint64_t>(value)); }

void DataOutput::writeFloat(float value) {
  uint32_t bits;
  // Copies the exact bit pattern, so NaN payloads and negative zero are kept in the output.
  std::memcpy(&bits, &value, sizeof(bits));
  appendInt(bits);
}

void DataOutput::writeDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  appendLong(bits);
}

// Writes a character count and then the raw bytes; a null pointer becomes -1 with nothing after
// it. The two-byte character C3 A9 is written as count 1 followed by both bytes.
void DataOutput::writeUTF(const std::string* value) {
  if (!value) {
    writeInt(-1);
    return;
  }
  // As bytes: a copy between char and byte iterators would go one element at a time.
  const korvane::byte* bytes = reinterpret_cast<const korvane::byte*>(value->data());
  const size_t length = value->size();
  const size_t countAt = outputStream_.size();
  int count = 0;
  size_t copied = 0;
  if (length >= util::kAsciiCopyBlock) {
    // Room for the count and the bytes at once, not in steps as the blocks are appended.
    const size_t needed = countAt + 4 + length;
    if (outputStream_.capacity() < needed) {
      // At least doubling the capacity keeps growth geometric; reserving the exact need for one
      // long string after another could reallocate each time.
      outputStream_.reserve(std::max(needed, 2 * outputStream_.capacity()));
    }
    // The leading ASCII of a long string is counted and copied a block at a time, so that its bytes are read
    // from memory once; the count is filled in afterwards.
    writeInt(0);
    // Starting with a full block makes the loop run at least once. It stops at a non-ASCII byte or
    // at the end of the string, with copied marking where the rest begins.
    size_t run = util::kAsciiCopyBlock;
    while (run == util::kAsciiCopyBlock) {
      run = util::asciiPrefixLength(bytes + copied, std::min(length - copied, util::kAsciiCopyBlock));
      outputStream_.insert(outputStream_.end(), bytes + copied, bytes + copied + run);
      copied += run;
      count += static_cast<int>(run);
    }
    count += charCount(bytes + copied, length - copied);
    // This is the two-argument overload, which overwrites the placeholder at countAt and adds
    // nothing to the end.
    writeInt(static_cast<int>(countAt), count);
  } else {
    count = charCount(bytes, length);
    writeInt(count);
  }
  if (count > 0) {
    outputStream_.insert(outputStream_.end(), bytes + copied, bytes + length);
  }
}

// The pointer serves just as a null test, so a null array is written as -1 and an empty one as 0,
// and readCount can tell them apart.
void DataOutput::writeCount(const void* values, size_t count) {
  writeInt(values ? static_cast<int>(count) : -1);
}

void DataOutput::writeByteArray(const std::vector<korvane::byte>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    write(*values);
  }
}

void DataOutput::writeBooleanArray(const std::vector<bool>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (bool value : *values) {
      writeBoolean(value);
    }
  }
}

void DataOutput::writeCharArray(const std::vector<char>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (char value : *values) {
      // The cast fixes the sign whether or not the platform's char is signed: 0xE9 is written as
      // FF E9, and readChar returns its low byte.
      writeChar(static_cast<signed char>(value));
    }
  }
}

void DataOutput::writeShortArray(const std::vector<short>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (short value : *values) {
      writeShort(value);
    }
  }
}

void DataOutput::writeIntArray(const std::vector<int>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (int value : *values) {
      writeInt(value);
    }
  }
}

void DataOutput::writeLongArray(const std::vector<long>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (long value : *values) {
      // Widened so that 8 bytes are written even where long has 4.
      writeLong(static_cast<int64_t>(value));
    }
  }
}

void DataOutput::writeFloatArray(const std::vector<float>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (float value : *values) {
      writeFloat(value);
    }
  }
}

void DataOutput::writeDoubleArray(const std::vector<double>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (double value : *values) {
      writeDouble(value);
    }
  }
}

// Elements are objects, not pointers, so an element is not written as null; an empty string goes
// out as count 0.
void DataOutput::writeUTFArray(const std::vector<std::string>* values) {
  writeCount(values, values ? values->size() : 0);
  if (values) {
    for (const std::string& value : *values) {
      writeUTF(&value);
    }
  }
}

// Appends the bytes with no count before them; writeByteArray adds the count itself.
void DataOutput::write(const std::vector<korvane::byte>& bytes) {
  outputStream_.insert(outputStream_.end(), bytes.begin(), bytes.end());
}

void DataOutput::writeBytes(const korvane::byte* bytes, unsigned int length) {
  if (length > 0) {
    outputStream_.insert(outputStream_.end(), bytes, bytes + length);
  }
}

void DataOutput::writeZeroBytes(int count) {
  if (count > 0) {
    outputStream_.insert(outputStream_.end(), static_cast<size_t>(count), 0);
  }
}

namespace {

// The patch must lie wholly within bytes already written: with 10 written, 4 bytes at position 6
// fit and at 7 throw. The sign is tested first because a negative position would turn huge as
// size_t.
void checkPatch(int pos, int width, size_t written) {
  if (pos < 0 || static_cast<size_t>(pos) + static_cast<size_t>(width) > written) {
    char message[100];
    util::snprintf(message, sizeof(message), "Cannot write %d bytes at position %d of %lu written bytes",
                   width, pos, static_cast<unsigned long>(written));
    throw exception::IllegalArgumentException("DataOutput::write", message);
  }
}

}  // namespace

// Overwrites in place, for values known after their slot was written. The position comes first and
// the value second; the end of the output does not move.
void DataOutput::writeInt(int pos, int value) {
  checkPatch(pos, 4, outputStream_.size());
  uint32_t bits = static_cast<uint32_t>(value);
  korvane::byte* p = outputStream_.data() + pos;
  p[0] = static_cast<korvane::byte>(bits >> 24);
  p[1] = static_cast<korvane::byte>(bits >> 16);
  p[2] = static_cast<korvane::byte>(bits >> 8);
  p[3] = static_cast<korvane::byte>(bits);
}

void DataOutput::writeByte(int pos, int value) {
  checkPatch(pos, 1, outputStream_.size());
  outputStream_[static_cast<size_t>(pos)] = static_cast<korvane::byte>(value & 0xFF);
}

int DataOutput::position() const { return static_cast<int>(outputStream_.size()); }

// Can extend the output but not shorten it. From 10 bytes, position 16 adds six zeros, while
// position 4 changes nothing and later appends still go to the end.
void DataOutput::position(unsigned int newPosition) {
  if (outputStream_.size() < newPosition) {
    outputStream_.resize(newPosition, 0);
  }
}

// Copies, so the output keeps its bytes and can go on being written.
std::unique_ptr<std::vector<korvane::byte> > DataOutput::toByteArray() const {
  return std::unique_ptr<std::vector<korvane::byte> >(new std::vector<korvane::byte>(outputStream_));
}

std::vector<korvane::byte> DataOutput::releaseByteArray() {
  std::vector<korvane::byte> taken;
  // Compares the spare room with the bytes used: 100 bytes in a capacity of 4096 are copied, while
  // 3000 bytes are handed over by swap. In both cases the output is left empty.
  if (outputStream_.capacity() - outputStream_.size() > outputStream_.size()) {
    // Mostly spare reservation: a blob kept for long gets its exact size instead.
    taken.assign(outputStream_.begin(), outputStream_.end());
    outputStream_.clear();
  } else {
    taken.swap(outputStream_);
  }
  return taken;
}

int DataOutput::getUTF8CharCount(const std::string& value) {
  return charCount(reinterpret_cast<const korvane::byte*>(value.data()), value.size());
}

// Steps from lead byte to lead byte. For 61 C3 A9 E2 82 AC, the ASCII run gives 1, then steps of 2
// and 3 bytes add one each, making 3.
int DataOutput::charCount(const korvane::byte* bytes, size_t length) {
  int count = 0;
  size_t i = 0;
  while (i < length) {
    // A run of ASCII bytes is as many one-byte characters.
    const size_t run = util::asciiPrefixLength(bytes + i, length - i);
    count += static_cast<int>(run);
    i += run;
    if (i == length) {
      break;
    }
    const unsigned char first = bytes[i];
    size_t step;
    if (first < 0x80) {
      step = 1;
    } else if (first >= 0xC0 && first <= 0xDF) {
      step = 2;
    } else {
      step = 3;
    }
    // A character cut short by the end counts only when a byte follows its first byte.
    if (step == 1 || i + 1 < length) {
      ++count;
    }
    i += step;
  }
  return count;
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
