// Template definitions of ObjectDataOutput; included by ObjectDataOutput.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_INL_H_

#include <type_traits>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/TypeIds.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"

namespace korvane {
namespace client {
namespace serialization {

// Writes a nested object as a type id followed by its body, the layout ObjectDataInput::readObject
// expects. The body's form is fixed at compile time by T.
template <typename T>
void ObjectDataOutput::writeObject(const T* object) {
  // Returning here also keeps the nested object's own write code from running.
  if (isEmpty_) {
    return;
  }
  if (!object) {
    writeInt(pimpl::SerializationConstants::kTypeNull);
    return;
  }
  writeInt(getKorvaneTypeId(object));
  // Tested before Portable, so a type with both bases gets the identified form, as readObject
  // expects.
  if constexpr (std::is_base_of<IdentifiedDataSerializable, T>::value) {
    writeIdentifiedBody(*object);
  } else if constexpr (std::is_base_of<Portable, T>::value) {
    writePortableBody(*object);
  } else {
    writeBuiltIn(*object);
  }
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_INL_H_
