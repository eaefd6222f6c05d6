// MurmurHash3, the three published variants, and the library's 32-bit form that places keys in partitions.
#ifndef KORVANE_UTIL_MURMURHASH3_H_
#define KORVANE_UTIL_MURMURHASH3_H_

#include <cstdint>

namespace korvane {
namespace util {

// The seed of the two-argument form. Partition ids derive from it, so it must match the cluster's.
constexpr uint32_t kMurmurHash3Seed = 0x01000193;

// The published x86 32-bit variant: hashes `len` bytes at `key` and writes 4 bytes (a uint32_t in the
// machine's order) to `out`. REQUIRES: len >= 0; `out` has room for 4 bytes. Any thread; no state.
void MurmurHash3_x86_32(const void* key, int len, uint32_t seed, void* out);

// The x86 32-bit variant with seed kMurmurHash3Seed, its result read as a signed int.
int MurmurHash3_x86_32(const void* key, int len);

// The published x86 128-bit variant; writes 16 bytes (four uint32_t) to `out`. No caller in the library.
void MurmurHash3_x86_128(const void* key, int len, uint32_t seed, void* out);

// The published x64 128-bit variant; writes 16 bytes (two uint64_t) to `out`. No caller in the library.
void MurmurHash3_x64_128(const void* key, int len, uint32_t seed, void* out);

// Block `i` of the blocks at `p`, read as a little-endian word; `p` need not be aligned.
uint32_t getblock32(const uint32_t* p, int i);
uint64_t getblock64(const uint64_t* p, int i);

// The published finalization mixes.
uint32_t fmix32(uint32_t h);
uint64_t fmix64(uint64_t k);

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_MURMURHASH3_H_
