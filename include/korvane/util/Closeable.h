// Something that can be closed, such as a connection; closed through IOUtil::closeResource.
#ifndef KORVANE_UTIL_CLOSEABLE_H_
#define KORVANE_UTIL_CLOSEABLE_H_

namespace korvane {
namespace util {

class Closeable {
 public:
  // Closes the resource; may throw an IException.
  virtual void close() = 0;
  virtual ~Closeable() = default;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_CLOSEABLE_H_
