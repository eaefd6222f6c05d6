// MurmurHash3: the published reference values of the three variants and the library's seeded form.
#include "korvane/util/MurmurHash3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {
namespace util {
namespace {

// One signature for all three variants. The output is untyped, so the caller must supply a buffer
// of the variant's size.
typedef void (*HashFunction)(const void*, int, uint32_t, void*);

// The published verification: hash the keys {}, {0}, {0,1}, ... {0..254} with seeds 256, 255, ... 2, then
// hash the concatenated results with seed 0; the first 4 output bytes, little-endian, are the check value.
uint32_t verificationValue(HashFunction hash, int hashBytes) {
  uint8_t key[256];
  // One slot of hashBytes for each of the 256 keys: 1024 bytes for the 32-bit variant, 4096 for
  // the 128-bit ones.
  std::vector<uint8_t> hashes(static_cast<size_t>(hashBytes) * 256);
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    // The length is i, so key[i], just stored, is not hashed until the next pass. The first pass
    // hashes an empty key with seed 256, the last one 255 bytes with seed 1.
    hash(key, i, static_cast<uint32_t>(256 - i), &hashes[static_cast<size_t>(i * hashBytes)]);
  }
  // Sized for the widest variant. The 32-bit one fills only the first 4 bytes, and no others are
  // read below.
  uint8_t final[16];
  hash(hashes.data(), hashBytes * 256, 0, final);
  // Built by shifts, so the result does not depend on the host's byte order: E3 7E F5 B0 gives
  // 0xB0F57EE3.
  return static_cast<uint32_t>(final[0]) | (static_cast<uint32_t>(final[1]) << 8) |
         (static_cast<uint32_t>(final[2]) << 16) | (static_cast<uint32_t>(final[3]) << 24);
}

uint32_t x86_32(const std::string& key, uint32_t seed) {
  uint32_t out;
  MurmurHash3_x86_32(key.data(), static_cast<int>(key.size()), seed, &out);
  return out;
}

TEST(MurmurHash3Test, ReproducesPublishedVerificationValues) {
  EXPECT_EQ(0xB0F57EE3u, verificationValue(MurmurHash3_x86_32, 4));
  EXPECT_EQ(0xB3ECE62Au, verificationValue(MurmurHash3_x86_128, 16));
  EXPECT_EQ(0x6384BA69u, verificationValue(MurmurHash3_x64_128, 16));
}

TEST(MurmurHash3Test, X86_32MatchesKnownVectorsIncludingEveryTailLength) {
  struct Case {
    std::string key;
    uint32_t seed;
    uint32_t expected;
  };
  // The key length modulo 4 picks the tail path. The two long texts have 13 and 43 bytes, so they
  // combine full blocks with tails of 1 and 3.
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xFFFFFFFF, 0x81F16F39},
      {std::string(4, '\0'), 0, 0x2362F9DE},
      {"a", 0x9747B28C, 0x7FA09EA6},     // tail of 1
      {"ab", 0x9747B28C, 0x74875592},    // tail of 2
      {"abc", 0x9747B28C, 0xC84A62DD},   // tail of 3
      {"aaaa", 0x9747B28C, 0x5A97808A},  // no tail
      {"Hello, world!", 0x9747B28C, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, x86_32(c.key, c.seed)) << "key '" << c.key << "'";
  }
}

TEST(MurmurHash3Test, TwoArgumentFormUsesLibrarySeedAndSignedResult) {
  EXPECT_EQ(0x01000193u, kMurmurHash3Seed);
  // The last key is built with an explicit length, since a string made from the bare literal would
  // end at its first zero byte.
  const std::string keys[] = {"", "a", "ab", "abc", "abcd", std::string("\0\0\0\x05", 4)};
  // Values of an independent implementation of the reference algorithm with seed 0x01000193.
  const int expected[] = {-1585187909, -1686100800, 312914265, -2068121803, -973615161, -2017479994};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
    const std::string& key = keys[i];
    EXPECT_EQ(expected[i], MurmurHash3_x86_32(key.data(), static_cast<int>(key.size())));
    // The signed form carries the same 32 bits: -1585187909 stands for 2709779387.
    EXPECT_EQ(static_cast<int>(x86_32(key, kMurmurHash3Seed)),
              MurmurHash3_x86_32(key.data(), static_cast<int>(key.size())));
  }
}

TEST(MurmurHash3Test, UnalignedKeysHashAsAlignedOnes) {
  // The leading x puts the key one byte past the start of the array, while the string below holds
  // its own copy at another address.
  const char text[] = "xThe quick brown fox jumps over the lazy dog";
  std::string aligned(text + 1);
  EXPECT_EQ(x86_32(aligned, 7), [&] {
    uint32_t out;
    MurmurHash3_x86_32(text + 1, static_cast<int>(aligned.size()), 7, &out);
    return out;
  }());
  const uint8_t bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0x04030201u, getblock32(reinterpret_cast<const uint32_t*>(bytes + 1), 0));
  // The index counts blocks, not bytes: block 1 covers the bytes 5 to 8, and the lowest address
  // gives the lowest byte.
  EXPECT_EQ(0x08070605u, getblock32(reinterpret_cast<const uint32_t*>(bytes + 1), 1));
  EXPECT_EQ(0x0807060504030201ull, getblock64(reinterpret_cast<const uint64_t*>(bytes + 1), 0));
}

TEST(MurmurHash3Test, FinalizationMixesArePublishedOnes) {
  // Zero is a fixed point, because shifts, xors and multiplications all keep it zero.
  EXPECT_EQ(0u, fmix32(0));
  EXPECT_EQ(0u, fmix64(0));
  // fmix32(1) and fmix64(1) step by step with the published constants.
  uint32_t h = 1;
  // For h = 1 this shift gives 0 and leaves h unchanged, so the first multiplication yields the
  // constant itself.
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  EXPECT_EQ(h, fmix32(1));
  uint64_t k = 1;
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  EXPECT_EQ(k, fmix64(1));
}

}  // namespace
}  // namespace util
}  // namespace korvane
