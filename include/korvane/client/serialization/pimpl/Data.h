// Data: the serialized form of one value, a big-endian blob of partition hash, type id and payload.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DATA_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DATA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Blob layout: int32 partition hash at offset 0 (0: none, the payload is hashed instead), int32 type id at 4,
// payload from 8. A Data owns its buffer and is move-only: handing one on gives the buffer up, and nothing
// duplicates a blob implicitly (callers that need the bytes twice copy them from bytes()). A large blob
// decoded from a received frame shares the frame's buffer instead of copying out of it.
// Invariant: the buffer is absent, empty, or at least DATA_OVERHEAD bytes long. Without a buffer, or with
// an empty one, the Data is the null value. Const operations may run on several threads at once; moving
// needs the caller's exclusion.
class Data {
 public:
  static constexpr int PARTITION_HASH_OFFSET = 0;
  static constexpr int TYPE_OFFSET = PARTITION_HASH_OFFSET + 4;
  static constexpr int DATA_OFFSET = PARTITION_HASH_OFFSET + 8;
  static constexpr int DATA_OVERHEAD = DATA_OFFSET;

  // No buffer.
  Data();
  // Takes `buffer` (null and empty are accepted). A buffer of 1 to 7 bytes is freed and refused with
  // IllegalArgumentException ("Data::setBuffer").
  explicit Data(std::unique_ptr<std::vector<korvane::byte> > buffer);
  // Takes the bytes of `buffer` (moved in, not copied) as the buffer; the same check as above.
  explicit Data(std::vector<korvane::byte>&& buffer);
  // The `size` bytes at `bytes`, which lie in a buffer that `owner` keeps alive and unchanged (a received
  // frame's): shared, not copied. The same check as above.
  Data(std::shared_ptr<const korvane::byte> owner, const korvane::byte* bytes, size_t size);

  // Take `other`'s buffer; `other` is left without one. Moving a Data onto itself keeps its buffer.
  Data(Data&& other) noexcept;
  Data& operator=(Data&& other) noexcept;

  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  ~Data();

  // Bytes in the blob; 0 without a buffer.
  size_t totalSize() const;
  // Payload bytes: totalSize() - 8, never below 0.
  int dataSize() const;
  // The type id word; 0 without a buffer or with an empty one.
  int32_t getType() const;
  // MurmurHash3 (library seed) of the payload; the header never enters the hash.
  int32_t hashCode() const;
  // The stored partition hash when it is non-zero, else hashCode().
  int32_t getPartitionHash() const;
  // True when the blob holds a header whose partition-hash word is non-zero.
  bool hasPartitionHash() const;
  // The blob itself, borrowed: it stays owned by this Data and lives until the Data is moved from or
  // destroyed. Null without a buffer. A shared blob is copied into a vector of this Data's own on the
  // first call; bytes() borrows without that copy.
  const std::vector<korvane::byte>* toByteArray() const;
  // The blob's totalSize() bytes, borrowed as toByteArray() is. Null without a buffer.
  const korvane::byte* bytes() const;

 private:
  int32_t readIntAt(int offset) const;
  // Refuses a buffer of 1 to 7 bytes.
  static void checkSize(size_t size);
  // Gives up everything this Data holds (as a moved-from Data).
  void release();

  // Held in place, so that a blob costs one allocation: its bytes.
  std::vector<korvane::byte> buffer_;
  bool hasBuffer_;
  // A shared blob: its bytes in the owner's buffer, and the vector toByteArray() made of them, if any.
  std::shared_ptr<const korvane::byte> owner_;
  const korvane::byte* shared_;
  size_t sharedSize_;
  mutable std::atomic<std::vector<korvane::byte>*> sharedCopy_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DATA_H_
