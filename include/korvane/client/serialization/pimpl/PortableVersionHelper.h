// PortableVersionHelper: the class version of a portable object.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEVERSIONHELPER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEVERSIONHELPER_H_

namespace korvane {
namespace client {
namespace serialization {

class Portable;

namespace pimpl {

class PortableVersionHelper {
 public:
  PortableVersionHelper() = delete;

  // `defaultVersion` for null and for a plain Portable; a VersionedPortable's own class version, which
  // must not be negative (IllegalArgumentException, "PortableVersionHelper:getVersion").
  static int getVersion(const Portable* portable, int defaultVersion);
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEVERSIONHELPER_H_
