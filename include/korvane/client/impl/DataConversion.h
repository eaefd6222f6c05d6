// Conversions between blobs and typed copies that the typed proxies, plain and transactional, share.
#ifndef KORVANE_CLIENT_IMPL_DATACONVERSION_H_
#define KORVANE_CLIENT_IMPL_DATACONVERSION_H_

#include <memory>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace impl {

// The object a nullable reply holds, owned by the result; empty when there is no blob or it is the null
// blob.
template <typename T>
boost::shared_ptr<T> toSharedObject(serialization::pimpl::SerializationService& service,
                                    const std::unique_ptr<serialization::pimpl::Data>& data) {
  if (!data) return boost::shared_ptr<T>();
  return boost::shared_ptr<T>(service.template toObject<T>(*data).release());
}

// A copy of the object the blob holds; a default-constructed T for the null blob.
template <typename T>
T toObjectCopy(serialization::pimpl::SerializationService& service, const serialization::pimpl::Data& data) {
  std::unique_ptr<T> object = service.template toObject<T>(data);
  return object ? T(std::move(*object)) : T();
}

// Copies of the objects the blobs hold, in order (a null blob gives a default-constructed T).
template <typename T>
std::vector<T> toObjectCopies(serialization::pimpl::SerializationService& service,
                              const std::vector<serialization::pimpl::Data>& data) {
  std::vector<T> out;
  out.reserve(data.size());
  for (const serialization::pimpl::Data& element : data) out.push_back(toObjectCopy<T>(service, element));
  return out;
}

// Copies of the key/value pairs the blob pairs hold, in order (null blobs as in toObjectCopy).
template <typename K, typename V>
std::vector<std::pair<K, V> > toEntryCopies(
    serialization::pimpl::SerializationService& service,
    const std::vector<std::pair<serialization::pimpl::Data, serialization::pimpl::Data> >& data) {
  std::vector<std::pair<K, V> > out;
  out.reserve(data.size());
  for (const auto& entry : data) {
    out.push_back(
        std::pair<K, V>(toObjectCopy<K>(service, entry.first), toObjectCopy<V>(service, entry.second)));
  }
  return out;
}

// The blobs of the objects, in order.
template <typename T>
std::vector<serialization::pimpl::Data> toDataList(serialization::pimpl::SerializationService& service,
                                                   const std::vector<T>& objects) {
  std::vector<serialization::pimpl::Data> out;
  out.reserve(objects.size());
  for (const T& object : objects) out.push_back(service.template toData<T>(&object));
  return out;
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_DATACONVERSION_H_
