// Minimal big-endian serialized values (the blobs inside Data fields), enough to build keys and values in
// tests and to place objects that are routed by their name.
#ifndef KORVANE_TESTMEMBER_WIRE_SERIALIZED_H_
#define KORVANE_TESTMEMBER_WIRE_SERIALIZED_H_

#include <cstdint>
#include <string>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

constexpr int32_t kTypeInteger = -7;
constexpr int32_t kTypeLong = -8;
constexpr int32_t kTypeString = -11;

// Blob header (hash word 0, type id) followed by the body.
Bytes blob(int32_t typeId, const Bytes& body);
// int32 type -7.
Bytes intBlob(int32_t value);
// int64 type -8.
Bytes longBlob(int64_t value);
// string type -11: int32 character count of the UTF-8 text, then its bytes.
Bytes stringBlob(const std::string& utf8);
// Type id of a blob, 0 for one shorter than 8 bytes.
int32_t blobType(const Bytes& blob);
// Character count of UTF-8 text: bytes that do not continue a sequence.
int32_t utf8CharCount(const std::string& utf8);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_SERIALIZED_H_
