// EntryArrayImpl: the EntryArray over a list of (key blob, value blob) pairs.
#ifndef KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_H_
#define KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_H_

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/client/EntryArray.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace impl {

// One item per pair, each with its own cached key and value (null for a null blob). sort reorders the items;
// the blobs never move, so each item keeps pointing at its own pair. K and V need operator< when sort runs
// without a comparator (only V's for VALUE ties broken by key, K's otherwise).
template <typename K, typename V>
class EntryArrayImpl : public EntryArray<K, V> {
 public:
  typedef std::pair<serialization::pimpl::Data, serialization::pimpl::Data> DataEntry;
  typedef typename EntryArray<K, V>::EntryComparatorType EntryComparatorType;

  // Takes the pairs over (move the caller's vector in); borrows the service, which must outlive the array.
  EntryArrayImpl(std::vector<DataEntry> data,
                 serialization::pimpl::SerializationService& serializationService);
  ~EntryArrayImpl() override;

  EntryArrayImpl(const EntryArrayImpl&) = delete;
  EntryArrayImpl& operator=(const EntryArrayImpl&) = delete;

  size_t size() const override;
  const K* getKey(size_t index) override;
  std::unique_ptr<K> releaseKey(size_t index) override;
  const V* getValue(size_t index) override;
  std::unique_ptr<V> releaseValue(size_t index) override;
  std::pair<const K*, const V*> operator[](size_t index) override;
  void sort(query::IterationType iterationType, const EntryComparatorType* comparator = nullptr) override;

 private:
  struct Item {
    const DataEntry* data = nullptr;
    bool isKeyDeserialized = false;
    bool isValueDeserialized = false;
    std::unique_ptr<K> key;
    std::unique_ptr<V> value;
  };

  Item& checkedItem(size_t index);
  void makeKey(Item& item);
  void makeValue(Item& item);
  // The sort order: false for an item against itself, so no ordering can make an item precede itself.
  static bool isLess(const Item& a, const Item& b, query::IterationType iterationType,
                     const EntryComparatorType* comparator);
  static bool isKeyLess(const Item& a, const Item& b);

  std::vector<DataEntry> data_;
  serialization::pimpl::SerializationService& serializationService_;
  std::vector<Item> items_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#include "korvane/client/impl/EntryArrayImpl-inl.h"

#endif  // KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_H_
