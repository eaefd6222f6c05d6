// Bounds-checked little-endian reader over a frame payload, with the field forms of the client protocol.
#ifndef KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_H_
#define KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// Reads fields in order from borrowed bytes, which must outlive the reader. Every read checks the remaining
// length first and throws MalformedFrame naming the field; nothing is ever read past the end.
class PayloadReader {
 public:
  PayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8(const char* field);
  uint16_t u16(const char* field);
  uint32_t u32(const char* field);
  uint64_t u64(const char* field);
  // An int32 count or length that must be >= 0 and, at minItemSize bytes per item, fit in what is left.
  size_t count(const char* field, size_t minItemSize);
  // Copies n bytes out.
  void bytes(size_t n, uint8_t* out, const char* field);
  // Passes over n bytes.
  void skip(size_t n, const char* field);
  // The next n bytes in place (borrowed like the reader's bytes), passed over.
  const uint8_t* take(size_t n, const char* field);

  size_t remaining() const { return size_ - pos_; }
  size_t position() const { return pos_; }
  // Throws MalformedFrame when bytes are left over after the last field of `what`.
  void expectEnd(const char* what) const;

 private:
  void need(size_t n, const char* field) const;

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Field reads: one overload per field kind; the templates cover nullable, list and pair.
void read(PayloadReader& in, bool& v, const char* field);
void read(PayloadReader& in, uint8_t& v, const char* field);
void read(PayloadReader& in, int8_t& v, const char* field);
void read(PayloadReader& in, int16_t& v, const char* field);
void read(PayloadReader& in, uint16_t& v, const char* field);
void read(PayloadReader& in, int32_t& v, const char* field);
void read(PayloadReader& in, uint32_t& v, const char* field);
void read(PayloadReader& in, int64_t& v, const char* field);
void read(PayloadReader& in, uint64_t& v, const char* field);
void read(PayloadReader& in, std::string& v, const char* field);
void read(PayloadReader& in, Bytes& v, const char* field);

// Smallest wire size of one item, used to refuse counts that cannot fit before allocating.
template <typename T>
struct MinWireSize {
  static constexpr size_t kValue = 1;
};
template <>
struct MinWireSize<int16_t> {
  static constexpr size_t kValue = 2;
};
template <>
struct MinWireSize<uint16_t> {
  static constexpr size_t kValue = 2;
};
template <>
struct MinWireSize<int32_t> {
  static constexpr size_t kValue = 4;
};
template <>
struct MinWireSize<uint32_t> {
  static constexpr size_t kValue = 4;
};
template <>
struct MinWireSize<int64_t> {
  static constexpr size_t kValue = 8;
};
template <>
struct MinWireSize<uint64_t> {
  static constexpr size_t kValue = 8;
};
template <>
struct MinWireSize<std::string> {
  static constexpr size_t kValue = 4;
};
template <>
struct MinWireSize<Bytes> {
  static constexpr size_t kValue = 4;
};
template <typename A, typename B>
struct MinWireSize<std::pair<A, B>> {
  static constexpr size_t kValue = MinWireSize<A>::kValue + MinWireSize<B>::kValue;
};
template <typename T>
struct MinWireSize<std::vector<T>> {
  static constexpr size_t kValue = 4;
};

// Declared together so that each template finds the others for nested kinds.
template <typename T>
void read(PayloadReader& in, std::optional<T>& v, const char* field);
template <typename T>
void read(PayloadReader& in, std::vector<T>& v, const char* field);
template <typename A, typename B>
void read(PayloadReader& in, std::pair<A, B>& v, const char* field);

}  // namespace testmember
}  // namespace korvane

#include "member/wire/PayloadReader-inl.h"

#endif  // KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_H_
