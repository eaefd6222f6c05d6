// SerializationConfig: portable version and user serializers.
#include "korvane/client/config/SerializationConfig.h"

namespace korvane {
namespace client {
namespace config {

// Collects the portable version, 0 unless set, and the user's serializers in the order they were
// registered. Setters return the object for chaining.
SerializationConfig::SerializationConfig() : portableVersion_(0) {}

int SerializationConfig::getPortableVersion() const { return portableVersion_; }

SerializationConfig& SerializationConfig::setPortableVersion(int portableVersion) {
  portableVersion_ = portableVersion;
  return *this;
}

// Refers to the live list: a later registerSerializer() shows in it and may invalidate iterators.
const std::vector<boost::shared_ptr<serialization::SerializerBase> >& SerializationConfig::getSerializers()
    const {
  return serializers_;
}

SerializationConfig& SerializationConfig::registerSerializer(
    const boost::shared_ptr<serialization::SerializerBase>& serializer) {
  // Neither null nor a repeated serializer is filtered out here.
  serializers_.push_back(serializer);
  return *this;
}

}  // namespace config
}  // namespace client
}  // namespace korvane
