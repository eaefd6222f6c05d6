// Template definitions of SerializationService; included by SerializationService.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_INL_H_

#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/pimpl/BuiltInSerializer.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Turns typed values into Data blobs and back, choosing the path at compile time by kIsBuiltIn.
// Built-in types go straight through BuiltInSerializer, other types through ObjectDataOutput and
// ObjectDataInput with the shared portableContext_. Each conversion makes its own DataOutput or
// DataInput, and a null pointer becomes a Data without a buffer, which reads back as null.
template <typename T>
Data SerializationService::toData(const T* object) {
  if (!object) {
    return Data();
  }
  if constexpr (BuiltInSerializer<T>::kIsBuiltIn) {
    // Sized exactly: the blob is written into its final buffer and handed over without a copy.
    DataOutput output(Data::DATA_OVERHEAD + BuiltInSerializer<T>::sizeOf(*object));
    writeHash(output);
    output.writeInt(BuiltInSerializer<T>::kTypeId);
    BuiltInSerializer<T>::write(output, *object);
    return Data(output.releaseByteArray());
  } else {
    DataOutput output;
    // The hash word comes first on this path too; writeObject then adds the type id and the body.
    writeHash(output);
    ObjectDataOutput objectOutput(output, portableContext_);
    objectOutput.writeObject(object);
    return Data(output.releaseByteArray());
  }
}

template <typename T>
std::unique_ptr<T> SerializationService::toObject(const Data& data) {
  if (isNullData(data)) {
    return std::unique_ptr<T>();
  }
  if constexpr (BuiltInSerializer<T>::kIsBuiltIn) {
    DataInput input(data.bytes(), data.totalSize(), Data::DATA_OFFSET);
    // The input already starts past the type id, so the id is taken from data; a mismatch throws
    // before any of the body is read.
    constants_.checkClassType(BuiltInSerializer<T>::kTypeId, data.getType());
    return BuiltInSerializer<T>::read(input);
  } else {
    // Starts at the type id, unlike the built-in path, so that readObject can read it.
    DataInput input(data.bytes(), data.totalSize(), Data::TYPE_OFFSET);
    ObjectDataInput objectInput(input, portableContext_);
    return objectInput.readObject<T>();
  }
}

template <typename T>
std::unique_ptr<T> SerializationService::toObject(const Data* data) {
  if (!data) {
    return std::unique_ptr<T>();
  }
  return toObject<T>(*data);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_INL_H_
