// Definitions of the PayloadWriter templates; included at the end of PayloadWriter.h.
#ifndef KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_INL_H_
#define KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_INL_H_

namespace korvane {
namespace testmember {

// Nullable: 1 when absent, else 0 and the value.
template <typename T>
void write(PayloadWriter& out, const std::optional<T>& v) {
  if (!v) {
    out.u8(1);
    return;
  }
  out.u8(0);
  write(out, *v);
}

template <typename T>
void write(PayloadWriter& out, const std::vector<T>& v) {
  out.u32(static_cast<uint32_t>(v.size()));
  for (const T& item : v) write(out, item);
}

template <typename A, typename B>
void write(PayloadWriter& out, const std::pair<A, B>& v) {
  write(out, v.first);
  write(out, v.second);
}

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_PAYLOADWRITER_INL_H_
