// Bits: an empty class with a virtual destructor, kept for the interface.
#ifndef KORVANE_UTIL_BITS_H_
#define KORVANE_UTIL_BITS_H_

namespace korvane {
namespace util {

class Bits {
 public:
  Bits() = default;
  virtual ~Bits();
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_BITS_H_
