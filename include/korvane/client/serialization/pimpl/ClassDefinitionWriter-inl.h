// Template definitions of ClassDefinitionWriter; included by ClassDefinitionWriter.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_INL_H_

#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Both branches compile for every T, so T must be default-constructible and convert to Portable
// even if callers never pass null.
template <typename T>
void ClassDefinitionWriter::writePortable(const char* fieldName, const T* portable) {
  if (portable) {
    builder_->addPortableField(fieldName, createNestedClassDef(*portable));
  } else {
    // Dry-running this prototype would not end for a class that nests itself, since its own null
    // field would lead back here.
    T prototype;
    builder_->addPortableField(fieldName, idsOnly(prototype));
  }
}

template <typename T>
void ClassDefinitionWriter::writePortableArray(const char* fieldName, const std::vector<T>& portables) {
  if (!portables.empty()) {
    // Element 0 alone is dry-run: of three elements, the other two contribute nothing, even where
    // they hold nested objects that the first lacks.
    builder_->addPortableArrayField(fieldName, createNestedClassDef(portables[0]));
  } else {
    T prototype;
    builder_->addPortableArrayField(fieldName, idsOnly(prototype));
  }
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_INL_H_
