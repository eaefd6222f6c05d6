// RawPointerList<T>: the owning-pointer front end of a list: a single item comes back as an owned pointer,
// ranges and the whole content as lazily deserialized DataArrays.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/IList.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Borrows the wrapped list, which must outlive the adaptor, and its client's serialization service. Every
// call blocks like the list's own. Returned arrays belong to the caller and may be read after the adaptor is
// gone, but not after the client is.
template <typename T>
class RawPointerList {
 public:
  explicit RawPointerList(IList<T>& list);

  RawPointerList(const RawPointerList&) = delete;
  RawPointerList& operator=(const RawPointerList&) = delete;

  int size();
  void clear();
  // True when the item was added at the end.
  bool add(const T& item);
  // The items from `fromIndex` (included) to `toIndex` (excluded); each deserialized when first read.
  std::unique_ptr<DataArray<T> > subList(int fromIndex, int toIndex);
  // The item at `index`, owned by the caller; empty (nothing deserialized) when the member returned none.
  std::unique_ptr<T> get(int index);
  // Every item; each deserialized when first read.
  std::unique_ptr<DataArray<T> > toArray();

 private:
  IList<T>& list_;
  serialization::pimpl::SerializationService* serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerList-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERLIST_H_
