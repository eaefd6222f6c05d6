// VersionedPortable: a portable that names its own class version.
#ifndef KORVANE_CLIENT_SERIALIZATION_VERSIONEDPORTABLE_H_
#define KORVANE_CLIENT_SERIALIZATION_VERSIONEDPORTABLE_H_

#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {
namespace serialization {

// A plain Portable takes the configured portable version; this one its own. A stream of another version is
// read through the morphing reader, which defaults missing fields and widens narrower numbers.
class VersionedPortable : public Portable {
 public:
  ~VersionedPortable() override {}

  // The class version of the local code; must not be negative.
  virtual int getClassVersion() const = 0;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_VERSIONEDPORTABLE_H_
