// MurmurHash3, x86 32-bit variant, and the partition rules built on it.
#ifndef KORVANE_TESTMEMBER_WIRE_MURMUR3_H_
#define KORVANE_TESTMEMBER_WIRE_MURMUR3_H_

#include <cstddef>
#include <cstdint>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

constexpr uint32_t kPartitionHashSeed = 0x01000193;

// The published x86 32-bit MurmurHash3 of `len` bytes.
uint32_t murmur3x86_32(const uint8_t* data, size_t len, uint32_t seed);

// Partition hash of a serialized value (big-endian blob: int32 hash word, int32 type id, payload): the hash
// word when it is non-zero, else the MurmurHash3 (seed 0x01000193) of the payload after byte 8. Blobs shorter
// than 8 bytes hash as empty.
int32_t partitionHash(const Bytes& blob);

// -2^31 gives 0; any other hash |hash| mod count. REQUIRES: count > 0.
int32_t partitionIdForHash(int32_t hash, int32_t count);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_MURMUR3_H_
