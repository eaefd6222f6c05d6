// Definitions of the PayloadReader templates; included at the end of PayloadReader.h.
#ifndef KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_INL_H_
#define KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_INL_H_

namespace korvane {
namespace testmember {

// The leading byte marks absence: 0 means a value follows, anything else means none. The value is
// read into a local, so v keeps its old content if the read throws.
template <typename T>
void read(PayloadReader& in, std::optional<T>& v, const char* field) {
  if (in.u8(field) != 0) {
    v.reset();
    return;
  }
  T value{};
  read(in, value, field);
  v = std::move(value);
}

template <typename T>
void read(PayloadReader& in, std::vector<T>& v, const char* field) {
  // count() refuses impossible sizes before the reserve: 3 int64 items need at least 24 bytes
  // left.
  size_t n = in.count(field, MinWireSize<T>::kValue);
  v.clear();
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    T item{};
    read(in, item, field);
    v.push_back(std::move(item));
  }
}

template <typename A, typename B>
void read(PayloadReader& in, std::pair<A, B>& v, const char* field) {
  read(in, v.first, field);
  read(in, v.second, field);
}

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_PAYLOADREADER_INL_H_
