// Template definitions of PortableReader; included by PortableReader.h only.
#ifndef KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_INL_H_
#define KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_INL_H_

#include "korvane/client/serialization/pimpl/PortableReaderBase.h"

namespace korvane {
namespace client {
namespace serialization {

template <typename T>
std::unique_ptr<T> PortableReader::readPortable(const char* fieldName) {
  return reader().readPortable<T>(fieldName);
}

template <typename T>
std::vector<T> PortableReader::readPortableArray(const char* fieldName) {
  return reader().readPortableArray<T>(fieldName);
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_INL_H_
