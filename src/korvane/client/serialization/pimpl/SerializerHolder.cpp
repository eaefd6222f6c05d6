// SerializerHolder: registration and lookup of user serializers.
#include "korvane/client/serialization/pimpl/SerializerHolder.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

SerializerHolder::SerializerHolder(PortableContext& context) : portableSerializer_(context) {}

bool SerializerHolder::registerSerializer(const boost::shared_ptr<SerializerBase>& serializer) {
  if (!serializer) {
    return false;
  }
  // Asked before the registry's lock is taken: it is user code.
  const int typeId = serializer->getTypeId();
  return !serializers_.putIfAbsent(typeId, serializer);
}

boost::shared_ptr<SerializerBase> SerializerHolder::serializerFor(int typeId) {
  return serializers_.get(typeId);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
