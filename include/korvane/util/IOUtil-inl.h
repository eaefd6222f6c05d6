// Template definitions of IOUtil; included by IOUtil.h only.
#ifndef KORVANE_UTIL_IOUTIL_INL_H_
#define KORVANE_UTIL_IOUTIL_INL_H_

#include <sstream>

namespace korvane {
namespace util {

template <typename T>
std::string IOUtil::to_string(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <typename T>
T IOUtil::to_value(const std::string& text) {
  T value = T();
  std::istringstream in(text);
  // A failed numeric read stores 0 (out of range: the nearest limit).
  in >> value;
  return value;
}

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_IOUTIL_INL_H_
