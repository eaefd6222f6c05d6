// PortableVersionHelper: a portable's own class version, or the configured default.
#include "korvane/client/serialization/pimpl/PortableVersionHelper.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/VersionedPortable.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

int PortableVersionHelper::getVersion(const Portable* portable, int defaultVersion) {
  const VersionedPortable* versioned = dynamic_cast<const VersionedPortable*>(portable);
  if (!versioned) {
    return defaultVersion;
  }
  const int version = versioned->getClassVersion();
  if (version < 0) {
    throw exception::IllegalArgumentException("PortableVersionHelper:getVersion",
                                              "Version cannot be negative!");
  }
  return version;
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
