// DataArrayImpl: the DataArray over a list of value blobs.
#ifndef KORVANE_CLIENT_IMPL_DATAARRAYIMPL_H_
#define KORVANE_CLIENT_IMPL_DATAARRAYIMPL_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "korvane/client/DataArray.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace impl {

// Holds the blobs and one item per blob; an item is either not made (no object) or cached (the object, null
// for the null blob), which the array owns. The blob list never changes after construction.
template <typename T>
class DataArrayImpl : public DataArray<T> {
 public:
  // Takes the blobs over (move the caller's vector in); borrows the service, which must outlive the array.
  DataArrayImpl(std::vector<serialization::pimpl::Data> data,
                serialization::pimpl::SerializationService& serializationService);
  ~DataArrayImpl() override;

  DataArrayImpl(const DataArrayImpl&) = delete;
  DataArrayImpl& operator=(const DataArrayImpl&) = delete;

  size_t size() const override;
  const T* get(size_t index) override;
  std::unique_ptr<T> release(size_t index) override;
  const T* operator[](size_t index) override;

 private:
  struct Item {
    bool isDeserialized = false;
    std::unique_ptr<T> object;
  };

  std::vector<serialization::pimpl::Data> data_;
  serialization::pimpl::SerializationService& serializationService_;
  std::vector<Item> items_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#include "korvane/client/impl/DataArrayImpl-inl.h"

#endif  // KORVANE_CLIENT_IMPL_DATAARRAYIMPL_H_
