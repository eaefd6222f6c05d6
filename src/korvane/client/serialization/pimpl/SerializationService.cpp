// SerializationService: construction from the configuration, and its small non-template operations.
#include "korvane/client/serialization/pimpl/SerializationService.h"

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// The result of each registration is ignored: a null serializer, or one whose type id is already
// taken, is passed over and construction goes on.
SerializationService::SerializationService(const config::SerializationConfig& config)
    : portableContext_(config.getPortableVersion(), constants_), serializationConfig_(config) {
  for (const boost::shared_ptr<SerializerBase>& serializer : serializationConfig_.getSerializers()) {
    registerSerializer(serializer);
  }
}

// Both conditions count: data with an empty payload but a type id other than 0 is not null.
bool SerializationService::isNullData(const Data& data) {
  return data.dataSize() == 0 && data.getType() == 0;
}

void SerializationService::writeHash(DataOutput& out) const { out.writeInt(0); }

int SerializationService::getVersion() const { return 1; }

bool SerializationService::registerSerializer(const boost::shared_ptr<SerializerBase>& serializer) {
  return getSerializerHolder().registerSerializer(serializer);
}

// The registry belongs to the portable context, so serializers registered through the service are
// the ones found there.
SerializerHolder& SerializationService::getSerializerHolder() {
  return portableContext_.getSerializerHolder();
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
