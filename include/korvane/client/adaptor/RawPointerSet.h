// RawPointerSet<T>: the owning-pointer front end of a set, whose whole content comes back as a lazily
// deserialized DataArray.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/ISet.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Borrows the wrapped set, which must outlive the adaptor, and its client's serialization service.
template <typename T>
class RawPointerSet {
 public:
  explicit RawPointerSet(ISet<T>& set);

  RawPointerSet(const RawPointerSet&) = delete;
  RawPointerSet& operator=(const RawPointerSet&) = delete;

  bool add(const T& item);
  bool remove(const T& item);
  int size();
  // Every item of the set; each is deserialized when first read. The caller owns the array, which may be
  // read after the adaptor is gone but not after the client is.
  std::unique_ptr<DataArray<T> > toArray();

 private:
  ISet<T>& set_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerSet-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERSET_H_
