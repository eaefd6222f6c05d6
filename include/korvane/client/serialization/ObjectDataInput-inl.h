// Template definitions of ObjectDataInput; included by ObjectDataInput.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_INL_H_

#include <type_traits>
#include <typeinfo>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/SerializerBase.h"
#include "korvane/client/serialization/TypeIds.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"

namespace korvane {
namespace client {
namespace serialization {

// Reads a nested object whose static type T the caller chose, using the stream's leading type id
// only to confirm that choice or to find a user serializer. Portable and identified bodies go to
// their own readers. Everything else goes through readInternal, which expects the id to be
// consumed already.
template <typename T>
std::unique_ptr<T> ObjectDataInput::readObject() {
  const int typeId = readInt();
  if (typeId == pimpl::SerializationConstants::kTypeNull) {
    return std::unique_ptr<T>();
  }
  std::unique_ptr<T> object(new T());
  // Must come before any body read: bytes written for another type would otherwise be taken as T's
  // content.
  checkClassType(getKorvaneTypeId(object.get()), typeId);
  // A T deriving from both interfaces takes the identified path, matching the order of the tests
  // in writeObject.
  if constexpr (std::is_base_of<Portable, T>::value &&
                !std::is_base_of<IdentifiedDataSerializable, T>::value) {
    // The portable serializer bounds the nesting of portables itself.
    readPortable(object.get());
  } else {
    // Stands outside the try, so a throw from it does not run leaveNestedObject for a level that
    // was not entered.
    enterNestedObject();
    try {
      if constexpr (std::is_base_of<IdentifiedDataSerializable, T>::value) {
        readDataSerializable(object.get());
      } else {
        readInternal<T>(typeId, object.get());
      }
    } catch (...) {
      leaveNestedObject();
      throw;
    }
    leaveNestedObject();
  }
  return object;
}

template <typename T>
void ObjectDataInput::readInternal(int typeId, T* object) {
  // The match is exact: an unsigned int, for example, goes to the serializer lookup, not to
  // readInt.
  if constexpr (std::is_same<T, korvane::byte>::value) {
    *object = readByte();
  } else if constexpr (std::is_same<T, bool>::value) {
    *object = readBoolean();
  } else if constexpr (std::is_same<T, char>::value) {
    *object = readChar();
  } else if constexpr (std::is_same<T, short>::value) {
    *object = readShort();
  } else if constexpr (std::is_same<T, int>::value) {
    *object = readInt();
  } else if constexpr (std::is_same<T, long>::value) {
    *object = static_cast<long>(readLong());
  } else if constexpr (std::is_same<T, float>::value) {
    *object = readFloat();
  } else if constexpr (std::is_same<T, double>::value) {
    *object = readDouble();
  } else if constexpr (std::is_same<T, std::string>::value) {
    // Called from readObject, a null string therefore gives an empty string object, not a null
    // pointer.
    std::unique_ptr<std::string> value = readUTF();
    if (value) {
      object->swap(*value);
    }
  } else {
    boost::shared_ptr<SerializerBase> serializer = serializerFor(typeId, typeid(T).name());
    readWithSerializer(*serializer, object);
  }
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_INL_H_
