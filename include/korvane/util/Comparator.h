// Comparator: an application-supplied ordering of two values.
#ifndef KORVANE_UTIL_COMPARATOR_H_
#define KORVANE_UTIL_COMPARATOR_H_

namespace korvane {
namespace util {

// compare returns a negative number when lhs comes first, 0 when the two are equal and a positive number when
// rhs comes first. Callers in the library never rely on the ordering being consistent: an ordering that is
// not a strict weak order gives an unspecified but well-defined order.
template <typename T>
class Comparator {
 public:
  virtual ~Comparator() {}

  virtual int compare(const T& lhs, const T& rhs) const = 0;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_COMPARATOR_H_
