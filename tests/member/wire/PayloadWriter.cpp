// Little-endian field writes.
#include "member/wire/PayloadWriter.h"

namespace korvane {
namespace testmember {

// The low byte goes first and the cast drops the rest. PayloadReader::u16 relies on this order.
void PayloadWriter::u16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  out_.push_back(static_cast<uint8_t>(v >> 8));
}

void PayloadWriter::u32(uint32_t v) {
  // 0x01020304 is appended as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PayloadWriter::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void write(PayloadWriter& out, bool v) { out.u8(v ? 1 : 0); }
void write(PayloadWriter& out, uint8_t v) { out.u8(v); }
// Signed values keep their bit pattern: -1 becomes FF here and FF FF FF FF as an int32_t. The
// overload chosen by the argument's type fixes the width, so the reader must use the same type.
void write(PayloadWriter& out, int8_t v) { out.u8(static_cast<uint8_t>(v)); }
void write(PayloadWriter& out, int16_t v) { out.u16(static_cast<uint16_t>(v)); }
void write(PayloadWriter& out, uint16_t v) { out.u16(v); }
void write(PayloadWriter& out, int32_t v) { out.u32(static_cast<uint32_t>(v)); }
void write(PayloadWriter& out, uint32_t v) { out.u32(v); }
void write(PayloadWriter& out, int64_t v) { out.u64(static_cast<uint64_t>(v)); }
void write(PayloadWriter& out, uint64_t v) { out.u64(v); }

void write(PayloadWriter& out, const std::string& v) {
  // The prefix counts bytes, not characters, and no terminator follows. An empty string is just
  // four zero bytes.
  out.u32(static_cast<uint32_t>(v.size()));
  out.raw(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void write(PayloadWriter& out, const Bytes& v) {
  // Same form as a string. PayloadReader::count reads this prefix as a signed int32, so a size
  // above 2^31 - 1 would come back as negative and be refused.
  out.u32(static_cast<uint32_t>(v.size()));
  out.raw(v.data(), v.size());
}

}  // namespace testmember
}  // namespace korvane
