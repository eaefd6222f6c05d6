// MurmurHash3 x86_32, written from the published algorithm.
#include "member/wire/Murmur3.h"

#include <climits>

namespace korvane {
namespace testmember {

namespace {
// r must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 13 and
// 15.
uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

uint32_t murmur3x86_32(const uint8_t* data, size_t len, uint32_t seed) {
  const uint32_t c1 = 0xcc9e2d51;
  const uint32_t c2 = 0x1b873593;
  uint32_t h = seed;
  size_t blocks = len / 4;
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t* p = data + i * 4;
    // Built byte by byte as little-endian, so the hash is the same on every host and data needs no
    // alignment.
    uint32_t k = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    k *= c1;
    k = rotl(k, 15);
    k *= c2;
    h ^= k;
    h = rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  const uint8_t* tail = data + blocks * 4;
  uint32_t k = 0;
  // Cases fall through to gather the 1 to 3 bytes after the last block: length 7 has one block and
  // enters at case 3. A multiple of 4 skips the switch.
  switch (len & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<uint32_t>(len);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

int32_t partitionHash(const Bytes& blob) {
  if (blob.size() >= 8) {
    // The word is big-endian, unlike the frame fields: a blob starting 00 00 00 05 returns 5
    // without hashing.
    uint32_t word = (static_cast<uint32_t>(blob[0]) << 24) | (static_cast<uint32_t>(blob[1]) << 16) |
                    (static_cast<uint32_t>(blob[2]) << 8) | blob[3];
    if (word != 0) return static_cast<int32_t>(word);
    return static_cast<int32_t>(murmur3x86_32(blob.data() + 8, blob.size() - 8, kPartitionHashSeed));
  }
  // Length 0 reads nothing through the null pointer, so all short blobs get the same hash.
  return static_cast<int32_t>(murmur3x86_32(nullptr, 0, kPartitionHashSeed));
}

int32_t partitionIdForHash(int32_t hash, int32_t count) {
  // Must come before the negation, which would overflow for this value. Otherwise hash -7 with
  // count 5 gives 2.
  if (hash == INT32_MIN) return 0;
  return (hash < 0 ? -hash : hash) % count;
}

}  // namespace testmember
}  // namespace korvane
