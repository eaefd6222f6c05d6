// Template definitions of DefaultPortableWriter; included by DefaultPortableWriter.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_INL_H_

#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Writes nested portables as fields of an enclosing portable. Both templates first call
// setPosition, which checks the field and returns the definition holding the expected ids. They
// then hand the typed object to non-template helpers as a Portable, so T must derive from it.
template <typename T>
void DefaultPortableWriter::writePortable(const char* fieldName, const T* portable) {
  FieldDefinition fieldDefinition = setPosition(fieldName, FieldTypes::TYPE_PORTABLE);
  writeNestedHead(fieldDefinition, portable);
}

template <typename T>
void DefaultPortableWriter::writePortableArray(const char* fieldName, const std::vector<T>& portables) {
  FieldDefinition fieldDefinition = setPosition(fieldName, FieldTypes::TYPE_PORTABLE_ARRAY);
  const int count = static_cast<int>(portables.size());
  // The head with its slots comes first because each element needs slotsPosition; an empty vector
  // writes the head alone.
  const int slotsPosition = writePortableArrayHead(fieldDefinition, count);
  for (int i = 0; i < count; ++i) {
    writePortableArrayElement(fieldDefinition, slotsPosition, i, portables[static_cast<size_t>(i)]);
  }
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_INL_H_
