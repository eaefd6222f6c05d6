// Data: ownership of the blob, header reads and the partition hash.
#include "korvane/client/serialization/pimpl/Data.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/MurmurHash3.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

Data::Data() : hasBuffer_(false), shared_(nullptr), sharedSize_(0), sharedCopy_(nullptr) {}

// Accepts a size of 0 or one that can hold the whole header, which is what lets the header readers
// test totalSize() alone.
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

// A null pointer leaves hasBuffer_ false, so bytes() and toByteArray() return null; a pointer to
// an empty vector counts as a buffer of size 0.
Data::Data(std::unique_ptr<std::vector<korvane::byte> > buffer) : Data() {
  if (buffer) {
    checkSize(buffer->size());
    buffer_.swap(*buffer);
    hasBuffer_ = true;
  }
}

Data::Data(std::vector<korvane::byte>&& buffer) : Data() {
  // The check comes before the swap, so a refused buffer stays with the caller unchanged.
  checkSize(buffer.size());
  buffer_.swap(buffer);
  hasBuffer_ = true;
}

// Shares the bytes without copying them. The owner must not be null: owner_ keeps the memory alive
// and also tells the other methods to use shared_ instead of buffer_.
Data::Data(std::shared_ptr<const korvane::byte> owner, const korvane::byte* bytes, size_t size) : Data() {
  checkSize(size);
  owner_ = std::move(owner);
  shared_ = bytes;
  sharedSize_ = size;
  hasBuffer_ = true;
}

// Delegating to Data() first gives the members defined values, which the assignment's release()
// needs.
Data::Data(Data&& other) noexcept : Data() { *this = std::move(other); }

Data& Data::operator=(Data&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = std::move(other.buffer_);
    hasBuffer_ = other.hasBuffer_;
    owner_ = std::move(other.owner_);
    shared_ = other.shared_;
    sharedSize_ = other.sharedSize_;
    // The exchange takes the cached copy away from the source, so just one of the two objects
    // deletes it.
    sharedCopy_.store(other.sharedCopy_.exchange(nullptr));
    other.release();
  }
  return *this;
}

Data::~Data() { release(); }

void Data::release() {
  buffer_.clear();
  hasBuffer_ = false;
  owner_.reset();
  shared_ = nullptr;
  sharedSize_ = 0;
  // Pointers handed out earlier by toByteArray() for shared bytes become invalid here.
  delete sharedCopy_.exchange(nullptr);
}

size_t Data::totalSize() const { return owner_ ? sharedSize_ : buffer_.size(); }

const korvane::byte* Data::bytes() const {
  if (!hasBuffer_) {
    return nullptr;
  }
  return owner_ ? shared_ : buffer_.data();
}

int Data::dataSize() const {
  size_t total = totalSize();
  return total > static_cast<size_t>(DATA_OVERHEAD) ? static_cast<int>(total - DATA_OVERHEAD) : 0;
}

// Reads big-endian, so bytes 00 00 01 02 give 258. There is no range check: callers first make
// sure that the header is present.
int32_t Data::readIntAt(int offset) const {
  const korvane::byte* p = bytes() + offset;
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

// The hash starts at DATA_OFFSET, so the type and the stored partition hash do not affect it.
int32_t Data::hashCode() const {
  int size = dataSize();
  if (size == 0) {
    return util::MurmurHash3_x86_32(nullptr, 0);
  }
  return util::MurmurHash3_x86_32(bytes() + DATA_OFFSET, size);
}

int32_t Data::getPartitionHash() const {
  if (hasPartitionHash()) {
    return readIntAt(PARTITION_HASH_OFFSET);
  }
  return hashCode();
}

// A stored hash of 0 counts as none, and getPartitionHash then computes one from the payload.
bool Data::hasPartitionHash() const {
  return totalSize() >= static_cast<size_t>(DATA_OVERHEAD) && readIntAt(PARTITION_HASH_OFFSET) != 0;
}

const std::vector<korvane::byte>* Data::toByteArray() const {
  if (!owner_) {
    return hasBuffer_ ? &buffer_ : nullptr;
  }
  // Readers may race to make the copy; the first one's is kept.
  std::vector<korvane::byte>* copy = sharedCopy_.load(std::memory_order_acquire);
  if (copy == nullptr) {
    std::unique_ptr<std::vector<korvane::byte> > made(
        new std::vector<korvane::byte>(shared_, shared_ + sharedSize_));
    // If another thread stored its copy first, the failed exchange loads that pointer into copy
    // and made frees the spare one. The result stays owned by this object, so callers must not
    // delete it.
    if (sharedCopy_.compare_exchange_strong(copy, made.get(), std::memory_order_acq_rel)) {
      copy = made.release();
    }
  }
  return copy;
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
