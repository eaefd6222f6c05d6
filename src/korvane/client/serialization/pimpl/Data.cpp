// Data: ownership of the blob, header reads and the partition hash.
#include "korvane/client/serialization/pimpl/Data.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/MurmurHash3.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

Data::Data() : hasBuffer_(false) {}

void Data::checkSize(size_t size) {
  if (size != 0 && size < static_cast<size_t>(DATA_OVERHEAD)) {
    char message[100];
    util::snprintf(message, sizeof(message),
                   "Provided buffer should be either empty or should contain more than %u bytes! Provided "
                   "buffer size:%lu",
                   static_cast<unsigned>(DATA_OVERHEAD), static_cast<unsigned long>(size));
    throw exception::IllegalArgumentException("Data::setBuffer", message);
  }
}

Data::Data(std::unique_ptr<std::vector<korvane::byte> > buffer) : hasBuffer_(buffer != nullptr) {
  if (buffer) {
    checkSize(buffer->size());
    buffer_.swap(*buffer);
  }
}

Data::Data(std::vector<korvane::byte>&& buffer) : hasBuffer_(true) {
  checkSize(buffer.size());
  buffer_.swap(buffer);
}

Data::Data(Data&& other) noexcept : buffer_(std::move(other.buffer_)), hasBuffer_(other.hasBuffer_) {
  other.buffer_.clear();
  other.hasBuffer_ = false;
}

Data& Data::operator=(Data&& other) noexcept {
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    hasBuffer_ = other.hasBuffer_;
    other.buffer_.clear();
    other.hasBuffer_ = false;
  }
  return *this;
}

Data::~Data() {}

size_t Data::totalSize() const { return buffer_.size(); }

int Data::dataSize() const {
  size_t total = totalSize();
  return total > static_cast<size_t>(DATA_OVERHEAD) ? static_cast<int>(total - DATA_OVERHEAD) : 0;
}

int32_t Data::readIntAt(int offset) const {
  const korvane::byte* p = buffer_.data() + offset;
  uint32_t value = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                   (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  return static_cast<int32_t>(value);
}

int32_t Data::getType() const {
  if (totalSize() < static_cast<size_t>(DATA_OVERHEAD)) {
    return 0;
  }
  return readIntAt(TYPE_OFFSET);
}

int32_t Data::hashCode() const {
  int size = dataSize();
  if (size == 0) {
    return util::MurmurHash3_x86_32(nullptr, 0);
  }
  return util::MurmurHash3_x86_32(buffer_.data() + DATA_OFFSET, size);
}

int32_t Data::getPartitionHash() const {
  if (hasPartitionHash()) {
    return readIntAt(PARTITION_HASH_OFFSET);
  }
  return hashCode();
}

bool Data::hasPartitionHash() const {
  return totalSize() >= static_cast<size_t>(DATA_OVERHEAD) && readIntAt(PARTITION_HASH_OFFSET) != 0;
}

const std::vector<korvane::byte>* Data::toByteArray() const { return hasBuffer_ ? &buffer_ : nullptr; }

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
