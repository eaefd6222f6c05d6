// Little-endian writer of frame payloads, with the field forms of the client protocol.
#ifndef KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_H_
#define KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// Appends fields to a growing byte vector; take() hands the bytes over.
class PayloadWriter {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void raw(const uint8_t* data, size_t n) { out_.insert(out_.end(), data, data + n); }

  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

void write(PayloadWriter& out, bool v);
void write(PayloadWriter& out, uint8_t v);
void write(PayloadWriter& out, int8_t v);
void write(PayloadWriter& out, int16_t v);
void write(PayloadWriter& out, uint16_t v);
void write(PayloadWriter& out, int32_t v);
void write(PayloadWriter& out, uint32_t v);
void write(PayloadWriter& out, int64_t v);
void write(PayloadWriter& out, uint64_t v);
void write(PayloadWriter& out, const std::string& v);
void write(PayloadWriter& out, const Bytes& v);

// Declared together so that each template finds the others for nested kinds.
template <typename T>
void write(PayloadWriter& out, const std::optional<T>& v);
template <typename T>
void write(PayloadWriter& out, const std::vector<T>& v);
template <typename A, typename B>
void write(PayloadWriter& out, const std::pair<A, B>& v);

}  // namespace testmember
}  // namespace korvane

#include "member/wire/PayloadWriter-inl.h"

#endif  // KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_H_
