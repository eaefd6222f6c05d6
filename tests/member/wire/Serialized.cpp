// Big-endian serialized values.
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {

namespace {
void putBe(Bytes& out, uint64_t v, int width) {
  // Highest byte first: value 258 with width 4 gives 00 00 01 02, and bits above the width are
  // dropped.
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

Bytes blob(int32_t typeId, const Bytes& body) {
  Bytes out;
  putBe(out, 0, 4);
  // A negative id goes out as two's complement, so -7 becomes ff ff ff f9.
  putBe(out, static_cast<uint32_t>(typeId), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes intBlob(int32_t value) {
  Bytes body;
  putBe(body, static_cast<uint32_t>(value), 4);
  return blob(kTypeInteger, body);
}

Bytes longBlob(int64_t value) {
  Bytes body;
  putBe(body, static_cast<uint64_t>(value), 8);
  return blob(kTypeLong, body);
}

int32_t utf8CharCount(const std::string& utf8) {
  int32_t n = 0;
  for (unsigned char c : utf8) {
    // Bytes of the form 10xxxxxx continue a character, so the pair c3 a9 counts once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

Bytes stringBlob(const std::string& utf8) {
  Bytes body;
  // This prefix counts characters, not bytes: for text outside ASCII it is smaller than the number
  // of bytes that follow.
  putBe(body, static_cast<uint32_t>(utf8CharCount(utf8)), 4);
  body.insert(body.end(), utf8.begin(), utf8.end());
  return blob(kTypeString, body);
}

int32_t blobType(const Bytes& b) {
  // The id sits in bytes 4 to 7, behind the hash word.
  if (b.size() < 8) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(b[4]) << 24) | (static_cast<uint32_t>(b[5]) << 16) |
                              (static_cast<uint32_t>(b[6]) << 8) | b[7]);
}

}  // namespace testmember
}  // namespace korvane
