// EntryArray: a query answer of (key, value) entries, each part deserialized only when first read, which can
// order itself for paging.
#ifndef KORVANE_CLIENT_ENTRYARRAY_H_
#define KORVANE_CLIENT_ENTRYARRAY_H_

#include <cstddef>
#include <memory>
#include <utility>

#include "korvane/client/query/IterationType.h"
#include "korvane/util/Comparator.h"

namespace korvane {
namespace client {

// Ownership and threading as for DataArray; index errors are IllegalArgumentException with source
// "EntryArrayImpl". After sort an index means a position in the sorted order.
template <typename K, typename V>
class EntryArray {
 public:
  typedef util::Comparator<std::pair<const K*, const V*> > EntryComparatorType;

  virtual ~EntryArray() {}

  virtual size_t size() const = 0;
  // Like DataArray::get and release, for the key or the value of an entry.
  virtual const K* getKey(size_t index) = 0;
  virtual std::unique_ptr<K> releaseKey(size_t index) = 0;
  virtual const V* getValue(size_t index) = 0;
  virtual std::unique_ptr<V> releaseValue(size_t index) = 0;
  // (getKey(index), getValue(index)), key first; both stay cached.
  virtual std::pair<const K*, const V*> operator[](size_t index) = 0;
  // Makes every key and value and orders the entries, stably: by `comparator` (borrowed for the call; ties
  // by key), else by value for VALUE and by key for KEY and ENTRY, each with the type's operator<. Null
  // keys and values come first. An ordering that is not a strict weak order gives some order, never
  // undefined behaviour. An exception from a comparator or a deserialization leaves the order unchanged.
  virtual void sort(query::IterationType iterationType, const EntryComparatorType* comparator = nullptr) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ENTRYARRAY_H_
