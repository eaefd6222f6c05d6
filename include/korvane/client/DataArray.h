// DataArray: a query answer of values, each deserialized only when first read.
#ifndef KORVANE_CLIENT_DATAARRAY_H_
#define KORVANE_CLIENT_DATAARRAY_H_

#include <cstddef>
#include <memory>

namespace korvane {
namespace client {

// Handed to the application as an owning pointer; deleting it frees every blob and every element it still
// caches. Used from one thread at a time. Every indexed operation throws IllegalArgumentException (source
// "DataArrayImpl") for an index at or past size(), before it changes anything.
template <typename T>
class DataArray {
 public:
  virtual ~DataArray() {}

  virtual size_t size() const = 0;
  // The element, deserialized on first use and cached; the array keeps it. Null for the null blob. Valid
  // until that element is released or the array is destroyed.
  virtual const T* get(size_t index) = 0;
  // Hands the element over: the cached one (which the array then forgets), else a freshly made one.
  virtual std::unique_ptr<T> release(size_t index) = 0;
  // get(index).
  virtual const T* operator[](size_t index) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_DATAARRAY_H_
