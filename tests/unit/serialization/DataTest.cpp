// Data: ownership by move, header reads, the 1-to-7-byte refusal and the partition hash rules.
#include "korvane/client/serialization/pimpl/Data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/MurmurHash3.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Both forms have no bytes and read as type 0, but they differ in toByteArray: no buffer gives a
// null pointer, an empty buffer gives an empty vector. Callers have to expect both.
TEST(DataTest, EmptyDataAndEmptyBufferAreNull) {
  Data none;
  Data empty(std::unique_ptr<Bytes>(new Bytes()));
  for (const Data* d : {&none, &empty}) {
    EXPECT_EQ(0u, d->totalSize());
    EXPECT_EQ(0, d->dataSize());
    EXPECT_EQ(0, d->getType());
    EXPECT_FALSE(d->hasPartitionHash());
  }
  EXPECT_EQ(nullptr, none.toByteArray());
  ASSERT_NE(nullptr, empty.toByteArray());
  EXPECT_TRUE(empty.toByteArray()->empty());
  // The braces matter: with parentheses this line would declare a function and create no object.
  Data fromNull{std::unique_ptr<Bytes>()};
  EXPECT_EQ(nullptr, fromNull.toByteArray());
}

// The first eight bytes are the header, a hash word followed by the type. dataSize leaves them
// out, so 8 bytes give 0 and 9 give 1.
TEST(DataTest, HeaderOnlyBlobIsAccepted) {
  Data d(BytesBuilder().i32(0).i32(-7).take());
  EXPECT_EQ(8u, d.totalSize());
  EXPECT_EQ(0, d.dataSize());
  EXPECT_EQ(-7, d.getType());
  Data nine(BytesBuilder().i32(0).i32(3).i8(1).take());
  EXPECT_EQ(1, nine.dataSize());
}

// 1 and 7 are the ends of the refused range: 0 bytes count as null and 8 are a complete header.
TEST(DataTest, RefusesOneToSevenBytes) {
  for (int size : {1, 7}) {
    try {
      Data d(std::unique_ptr<Bytes>(new Bytes(static_cast<size_t>(size))));
      FAIL() << "accepted " << size << " bytes";
    } catch (const exception::IllegalArgumentException& e) {
      EXPECT_EQ("Data::setBuffer", e.getSource());
      EXPECT_EQ(
          "Provided buffer should be either empty or should contain more than 8 bytes! Provided buffer "
          "size:" +
              std::to_string(size),
          e.getMessage());
      EXPECT_EQ(-1, e.getErrorCode());
    }
  }
  // The constructor that takes a vector refuses the same sizes as the one that takes a pointer.
  EXPECT_THROW(Data(Bytes(7)), exception::IllegalArgumentException);
}

TEST(DataTest, MovingHandsTheBufferOver) {
  // The bytes themselves travel: the same storage, never a copy.
  Data a(BytesBuilder().i32(0).i32(-7).i32(5).take());
  const korvane::byte* bytes = a.toByteArray()->data();
  Data b(std::move(a));
  // A moved-from object reads like one that never had a buffer, so it can still be asked for its
  // size and bytes.
  EXPECT_EQ(0u, a.totalSize());
  EXPECT_EQ(nullptr, a.toByteArray());
  EXPECT_EQ(bytes, b.toByteArray()->data());
  Data c;
  c = std::move(b);
  EXPECT_EQ(nullptr, b.toByteArray());
  EXPECT_EQ(bytes, c.toByteArray()->data());
  // The move goes through a reference to the same object. An assignment that cleared its target
  // before taking over the source would lose the bytes here.
  Data& self = c;
  c = std::move(self);
  EXPECT_EQ(bytes, c.toByteArray()->data());
  EXPECT_EQ(12u, c.totalSize());

  std::vector<korvane::byte> moved = BytesBuilder().i32(0).i32(-7).i32(5).bytes();
  const korvane::byte* movedBytes = moved.data();
  Data d(std::move(moved));
  EXPECT_EQ(movedBytes, d.toByteArray()->data());
}

TEST(DataTest, ASharedBlobReadsAsItsBytesAndKeepsTheirOwnerAlive) {
  const Bytes blob = BytesBuilder().i32(0).i32(-7).i32(5).bytes();
  // The memory comes from new[], so the shared pointer needs the array deleter. The ten extra
  // bytes in front put the blob in the middle of the frame.
  std::shared_ptr<korvane::byte> frame(new korvane::byte[blob.size() + 10],
                                       std::default_delete<korvane::byte[]>());
  std::copy(blob.begin(), blob.end(), frame.get() + 10);
  Data shared(std::shared_ptr<const korvane::byte>(frame), frame.get() + 10, blob.size());
  // From here on the blob has to keep the frame alive itself. Without its share of the ownership
  // the reads below would touch freed memory.
  frame.reset();
  // The same bytes in a vector of their own, for comparing the hashes. Parentheses instead of
  // braces would declare a function.
  const Data owned{Bytes(blob)};
  EXPECT_EQ(12u, shared.totalSize());
  EXPECT_EQ(4, shared.dataSize());
  EXPECT_EQ(-7, shared.getType());
  EXPECT_EQ(owned.hashCode(), shared.hashCode());
  EXPECT_EQ(owned.getPartitionHash(), shared.getPartitionHash());
  // toByteArray makes one vector of the bytes and lends it from then on.
  const std::vector<korvane::byte>* bytes = shared.toByteArray();
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(blob, *bytes);
  EXPECT_EQ(bytes, shared.toByteArray());
  // Moving hands the bytes over, the vector made of them included.
  const korvane::byte* at = shared.bytes();
  Data moved(std::move(shared));
  EXPECT_EQ(nullptr, shared.bytes());
  EXPECT_EQ(nullptr, shared.toByteArray());
  EXPECT_EQ(0u, shared.totalSize());
  EXPECT_EQ(at, moved.bytes());
  EXPECT_EQ(bytes, moved.toByteArray());
  Data assigned;
  assigned = std::move(moved);
  EXPECT_EQ(at, assigned.bytes());
  // The size alone is enough to refuse: the pointer to the bytes is null and must not be read.
  EXPECT_THROW(
      Data(std::shared_ptr<const korvane::byte>(new korvane::byte[7], std::default_delete<korvane::byte[]>()),
           nullptr, 7),
      exception::IllegalArgumentException);
}

TEST(DataTest, ReadersOfASharedBlobAllGetTheOneVector) {
  const Bytes blob = BytesBuilder().i32(0).i32(-7).i32(5).bytes();
  std::shared_ptr<korvane::byte> frame(new korvane::byte[blob.size()],
                                       std::default_delete<korvane::byte[]>());
  std::copy(blob.begin(), blob.end(), frame.get());
  const Data shared(frame, frame.get(), blob.size());
  // Sized before the threads start, so each one writes its own slot and the storage does not move
  // beneath them.
  std::vector<const std::vector<korvane::byte>*> seen(4, nullptr);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    readers.emplace_back([&shared, &seen, i] { seen[i] = shared.toByteArray(); });
  }
  // All threads must have ended before their slots are read.
  for (std::thread& reader : readers) reader.join();
  for (const std::vector<korvane::byte>* one : seen) {
    EXPECT_EQ(seen[0], one);
  }
  EXPECT_EQ(blob, *seen[0]);
}

// A nonzero hash word is returned unchanged, and the payload is not hashed. Negative words count
// as well, down to the one with just the sign bit set.
TEST(DataTest, StoredPartitionHashWinsOverPayloadHash) {
  struct Case {
    int32_t word;
    int32_t expected;
  };
  const Case cases[] = {
      {42, 42}, {-1, -1}, {static_cast<int32_t>(0x80000000), static_cast<int32_t>(0x80000000)}};
  for (const Case& c : cases) {
    Data d(BytesBuilder().i32(c.word).i32(-7).i32(5).take());
    EXPECT_TRUE(d.hasPartitionHash());
    EXPECT_EQ(c.expected, d.getPartitionHash());
  }
}

// A zero hash word means that none is stored, so the partition hash is computed from the payload,
// the bytes behind the header.
TEST(DataTest, ZeroHashWordHashesThePayloadOnly) {
  Data d(BytesBuilder().i32(0).i32(-7).i32(5).take());
  EXPECT_FALSE(d.hasPartitionHash());
  // MurmurHash3_x86_32 of 00 00 00 05 with seed 0x01000193, from an independent implementation.
  EXPECT_EQ(-2017479994, d.getPartitionHash());
  EXPECT_EQ(d.hashCode(), d.getPartitionHash());

  // The same payload under another header gives the same hashCode, since neither the hash word nor
  // the type enters it. The stored 99 still decides the partition hash.
  Data otherHeader(BytesBuilder().i32(99).i32(1000).i32(5).take());
  EXPECT_EQ(d.hashCode(), otherHeader.hashCode());
  EXPECT_EQ(99, otherHeader.getPartitionHash());

  // Without a payload the hash is that of zero bytes, whether there is just a header or no buffer
  // at all.
  Data headerOnly(BytesBuilder().i32(0).i32(-7).take());
  EXPECT_EQ(util::MurmurHash3_x86_32("", 0), headerOnly.hashCode());
  EXPECT_EQ(Data().hashCode(), headerOnly.hashCode());
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
