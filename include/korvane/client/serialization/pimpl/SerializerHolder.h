// SerializerHolder: the registry of user serializers beside the portable and identified serializers.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZERHOLDER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZERHOLDER_H_

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/SerializerBase.h"
#include "korvane/client/serialization/pimpl/DataSerializer.h"
#include "korvane/client/serialization/pimpl/PortableSerializer.h"
#include "korvane/util/SynchronizedMap.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

class PortableContext;

// Any thread may register and look up at once; the registry's mutex covers one lookup or one insertion and
// is never held while a serializer runs. A registration is never undone or replaced.
class SerializerHolder {
 public:
  explicit SerializerHolder(PortableContext& context);

  SerializerHolder(const SerializerHolder&) = delete;
  SerializerHolder& operator=(const SerializerHolder&) = delete;

  // Registers `serializer` under its getTypeId() when that id is free. True when it was registered,
  // false when an earlier serializer holds the id (and stays) or `serializer` is empty.
  bool registerSerializer(const boost::shared_ptr<SerializerBase>& serializer);
  // The serializer registered for `typeId`; empty when none.
  boost::shared_ptr<SerializerBase> serializerFor(int typeId);

  PortableSerializer& getPortableSerializer() { return portableSerializer_; }
  DataSerializer& getDataSerializer() { return dataSerializer_; }

 private:
  util::SynchronizedMap<int, SerializerBase> serializers_;
  PortableSerializer portableSerializer_;
  DataSerializer dataSerializer_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZERHOLDER_H_
