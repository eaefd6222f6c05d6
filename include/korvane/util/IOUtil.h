// Closing resources without letting their failures escape, and text conversions through string streams.
#ifndef KORVANE_UTIL_IOUTIL_H_
#define KORVANE_UTIL_IOUTIL_H_

#include <string>

namespace korvane {
namespace util {

class Closeable;

class IOUtil {
 public:
  IOUtil() = delete;

  // Closes `resource` on the calling thread; null does nothing. An IException from `close` is logged at
  // FINEST as "closeResource failed" followed by its text, and swallowed; any other exception passes.
  static void closeResource(Closeable* resource);

  // The text a string stream writes for `value` (an int in decimal, with a minus sign when negative).
  template <typename T>
  static std::string to_string(const T& value);

  // The value that formatted stream input reads from the start of `text` (leading white space skipped,
  // reading stops where the number stops); a text that does not begin with a number gives T().
  template <typename T>
  static T to_value(const std::string& text);
};

}  // namespace util
}  // namespace korvane

#include "korvane/util/IOUtil-inl.h"

#endif  // KORVANE_UTIL_IOUTIL_H_
