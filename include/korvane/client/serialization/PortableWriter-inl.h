// Template definitions of PortableWriter; included by PortableWriter.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_INL_H_

#include "korvane/client/serialization/pimpl/ClassDefinitionWriter.h"
#include "korvane/client/serialization/pimpl/DefaultPortableWriter.h"

namespace korvane {
namespace client {
namespace serialization {

// Routes nested portables to the one writer the facade was built over, so the same writePortable
// code serves both the dry run and the real write. The choice is made at run time by
// isDefaultWriter_.
template <typename T>
void PortableWriter::writePortable(const char* fieldName, const T* portable) {
  // Each constructor receives a single writer, so the flag decides which pointer may be followed.
  if (isDefaultWriter_) {
    defaultPortableWriter_->writePortable(fieldName, portable);
  } else {
    classDefinitionWriter_->writePortable(fieldName, portable);
  }
}

template <typename T>
void PortableWriter::writeNullPortable(const char* fieldName) {
  // The cast supplies T, which could not be deduced from a bare nullptr.
  writePortable(fieldName, static_cast<const T*>(nullptr));
}

template <typename T>
void PortableWriter::writePortableArray(const char* fieldName, const std::vector<T>& portables) {
  if (isDefaultWriter_) {
    defaultPortableWriter_->writePortableArray(fieldName, portables);
  } else {
    classDefinitionWriter_->writePortableArray(fieldName, portables);
  }
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_INL_H_
