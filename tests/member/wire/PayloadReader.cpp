// Bounds-checked little-endian field reads.
#include "member/wire/PayloadReader.h"

#include <cstring>

namespace korvane {
namespace testmember {

void PayloadReader::need(size_t n, const char* field) const {
  // Compares with what is left because pos_ + n could wrap for a huge n. The subtraction cannot
  // underflow, since pos_ advances only after this check and so stays at or below size_.
  if (n > size_ - pos_) {
    throw MalformedFrame(std::string("field '") + field + "' needs " + std::to_string(n) + " bytes, " +
                         std::to_string(size_ - pos_) + " left");
  }
}

uint8_t PayloadReader::u8(const char* field) {
  need(1, field);
  return data_[pos_++];
}

uint16_t PayloadReader::u16(const char* field) {
  need(2, field);
  // Both bytes are promoted to int before the shift, so the high byte is not lost: 34 12 gives
  // 0x1234.
  uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

uint32_t PayloadReader::u32(const char* field) {
  need(4, field);
  uint32_t v = 0;
  // Walks down from the last byte, the most significant one, so each step shifts the earlier ones
  // up.
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
  pos_ += 4;
  return v;
}

uint64_t PayloadReader::u64(const char* field) {
  need(8, field);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
  pos_ += 8;
  return v;
}

// Reads the count itself first, so the limit applies to the bytes after it. pos_ has already moved
// by 4 if the count is then refused.
size_t PayloadReader::count(const char* field, size_t minItemSize) {
  int32_t n = static_cast<int32_t>(u32(field));
  if (n < 0)
    throw MalformedFrame(std::string("field '") + field + "' has negative count " + std::to_string(n));
  size_t items = static_cast<size_t>(n);
  // Dividing avoids an overflow that items * minItemSize could have. With 10 bytes left at 4 per
  // item, 2 items pass and 3 are refused. A minItemSize of 0 turns the check off.
  if (minItemSize > 0 && items > remaining() / minItemSize) {
    throw MalformedFrame(std::string("field '") + field + "' count " + std::to_string(n) +
                         " runs past the end (" + std::to_string(remaining()) + " bytes left)");
  }
  return items;
}

void PayloadReader::skip(size_t n, const char* field) {
  need(n, field);
  pos_ += n;
}

// Copies nothing: the pointer goes straight into the reader's bytes and is valid only as long as
// they are. For n = 0 it may point at the very end, so it must not be dereferenced.
const uint8_t* PayloadReader::take(size_t n, const char* field) {
  need(n, field);
  const uint8_t* at = data_ + pos_;
  pos_ += n;
  return at;
}

void PayloadReader::bytes(size_t n, uint8_t* out, const char* field) {
  need(n, field);
  // memcpy must not be given a null pointer even for 0 bytes, which an empty payload or output may
  // have.
  if (n > 0) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
}

void PayloadReader::expectEnd(const char* what) const {
  // Catches a payload longer than the fields read from it, which the checks of the single reads
  // cannot see.
  if (pos_ != size_) {
    throw MalformedFrame(std::string(what) + ": " + std::to_string(size_ - pos_) +
                         " bytes left after the last field");
  }
}

// Any non-zero byte counts as true, though the matching write() sends only 0 or 1.
void read(PayloadReader& in, bool& v, const char* field) { v = in.u8(field) != 0; }
void read(PayloadReader& in, uint8_t& v, const char* field) { v = in.u8(field); }
// The signed forms reuse the unsigned read and reinterpret its bits, so FF becomes -1.
void read(PayloadReader& in, int8_t& v, const char* field) { v = static_cast<int8_t>(in.u8(field)); }
void read(PayloadReader& in, int16_t& v, const char* field) { v = static_cast<int16_t>(in.u16(field)); }
void read(PayloadReader& in, uint16_t& v, const char* field) { v = in.u16(field); }
void read(PayloadReader& in, int32_t& v, const char* field) { v = static_cast<int32_t>(in.u32(field)); }
void read(PayloadReader& in, uint32_t& v, const char* field) { v = in.u32(field); }
void read(PayloadReader& in, int64_t& v, const char* field) { v = static_cast<int64_t>(in.u64(field)); }
void read(PayloadReader& in, uint64_t& v, const char* field) { v = in.u64(field); }

void read(PayloadReader& in, std::string& v, const char* field) {
  // One byte per item makes count() check the whole length, so the take() after it cannot fail.
  size_t n = in.count(field, 1);
  const uint8_t* bytes = in.take(n, field);
  // The length is passed because the wire form has no terminator; zero bytes inside the text are
  // kept.
  v.assign(reinterpret_cast<const char*>(bytes), n);
}

// Copied once, without filling the value first.
void read(PayloadReader& in, Bytes& v, const char* field) {
  size_t n = in.count(field, 1);
  const uint8_t* bytes = in.take(n, field);
  v.assign(bytes, bytes + n);
}

}  // namespace testmember
}  // namespace korvane
