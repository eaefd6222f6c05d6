// SerializationConfig: the serialization settings of a client configuration.
#ifndef KORVANE_CLIENT_CONFIG_SERIALIZATIONCONFIG_H_
#define KORVANE_CLIENT_CONFIG_SERIALIZATIONCONFIG_H_

#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/SerializerBase.h"

namespace korvane {
namespace client {
namespace config {

// A plain value (copying copies the version and shares the serializers); no lock. The serialization
// service keeps a reference to the one it was built from, which must outlive it.
class SerializationConfig {
 public:
  // Portable version 0, no serializers.
  SerializationConfig();

  // The class version of portables that do not name their own; stored without a check.
  int getPortableVersion() const;
  SerializationConfig& setPortableVersion(int portableVersion);

  // The user serializers in registration order.
  const std::vector<boost::shared_ptr<serialization::SerializerBase> >& getSerializers() const;
  // Appends `serializer`, without checking for a repeated type id (the service lets the earlier one serve).
  SerializationConfig& registerSerializer(const boost::shared_ptr<serialization::SerializerBase>& serializer);

 private:
  int portableVersion_;
  std::vector<boost::shared_ptr<serialization::SerializerBase> > serializers_;
};

}  // namespace config
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONFIG_SERIALIZATIONCONFIG_H_
