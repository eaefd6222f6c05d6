// Template definitions of PortableReaderBase; included by PortableReaderBase.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_INL_H_

#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Reads nested portables into objects made here, which non-template members fill through Portable
// pointers. T therefore needs a default constructor and Portable as a base. The caller owns the
// results.
template <typename T>
std::unique_ptr<T> PortableReaderBase::readPortable(const char* fieldName) {
  std::unique_ptr<T> object(new T());
  Portable* target = object.get();
  getPortableInstance(fieldName, target);
  // Nulls only the target copy when the stream holds no object; the unused T still belongs to
  // object and is freed on return.
  if (!target) {
    return std::unique_ptr<T>();
  }
  return object;
}

template <typename T>
std::vector<T> PortableReaderBase::readPortableArray(const char* fieldName) {
  const PortableArrayHead head = readPortableArrayHead(fieldName);
  std::vector<T> result(static_cast<size_t>(head.count));
  std::vector<Portable*> elements;
  elements.reserve(result.size());
  // These pointers into result stay valid because it is not resized afterwards.
  for (T& element : result) {
    elements.push_back(&element);
  }
  readPortableArrayElements(head, elements);
  return result;
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_INL_H_
