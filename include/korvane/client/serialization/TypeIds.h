// getKorvaneTypeId: the serialization type id of a value type, written in front of every serialized value.
#ifndef KORVANE_CLIENT_SERIALIZATION_TYPEIDS_H_
#define KORVANE_CLIENT_SERIALIZATION_TYPEIDS_H_

#include <string>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

// There is no overload for long or for vectors (the serialization service knows those itself); a user type
// with its own serializer adds one returning the serializer's id.
inline int getKorvaneTypeId(const Portable*) { return pimpl::SerializationConstants::kTypePortable; }
inline int getKorvaneTypeId(const IdentifiedDataSerializable*) {
  return pimpl::SerializationConstants::kTypeData;
}
inline int getKorvaneTypeId(const korvane::byte*) { return pimpl::SerializationConstants::kTypeByte; }
inline int getKorvaneTypeId(const bool*) { return pimpl::SerializationConstants::kTypeBoolean; }
inline int getKorvaneTypeId(const char*) { return pimpl::SerializationConstants::kTypeChar; }
inline int getKorvaneTypeId(const short*) { return pimpl::SerializationConstants::kTypeShort; }
inline int getKorvaneTypeId(const int*) { return pimpl::SerializationConstants::kTypeInteger; }
inline int getKorvaneTypeId(const float*) { return pimpl::SerializationConstants::kTypeFloat; }
inline int getKorvaneTypeId(const double*) { return pimpl::SerializationConstants::kTypeDouble; }
inline int getKorvaneTypeId(const std::string*) { return pimpl::SerializationConstants::kTypeString; }

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_TYPEIDS_H_
