// Byte vector and the error a malformed frame or payload raises, shared by the member's wire code.
#ifndef KORVANE_TESTMEMBER_WIRE_BYTES_H_
#define KORVANE_TESTMEMBER_WIRE_BYTES_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace testmember {

using Bytes = std::vector<uint8_t>;

// Raised for any byte sequence that cannot be what it claims to be: a length past the end, a negative count,
// a header field out of range. The text names the field.
class MalformedFrame : public std::runtime_error {
 public:
  explicit MalformedFrame(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_BYTES_H_
