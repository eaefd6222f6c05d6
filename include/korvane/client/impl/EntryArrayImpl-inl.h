// Template definitions of EntryArrayImpl; included by EntryArrayImpl.h only.
#ifndef KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_INL_H_
#define KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_INL_H_

#include <algorithm>

#include "korvane/client/impl/ResultArrayIndex.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace impl {

// Makes keys and values from blob pairs on demand, caches them per item, and can reorder the
// items. Each item reaches its blobs through a pointer into data_, so lookups stay right after
// sort has moved items to other positions. Indexed access passes through checkedItem, then makeKey
// or makeValue fills the cache if needed. sort fills both caches for every item first, because the
// ordering functions read only cached objects, and then merges positions before it moves an item.
template <typename K, typename V>
EntryArrayImpl<K, V>::EntryArrayImpl(std::vector<DataEntry> data,
                                     serialization::pimpl::SerializationService& serializationService)
    : data_(std::move(data)), serializationService_(serializationService), items_(data_.size()) {
  for (size_t i = 0; i < data_.size(); ++i) {
    items_[i].data = &data_[i];
  }
}

template <typename K, typename V>
EntryArrayImpl<K, V>::~EntryArrayImpl() {}

template <typename K, typename V>
size_t EntryArrayImpl<K, V>::size() const {
  return items_.size();
}

template <typename K, typename V>
typename EntryArrayImpl<K, V>::Item& EntryArrayImpl<K, V>::checkedItem(size_t index) {
  checkResultArrayIndex("EntryArrayImpl", index, items_.size());
  return items_[index];
}

template <typename K, typename V>
void EntryArrayImpl<K, V>::makeKey(Item& item) {
  // The flag, not the pointer, tells whether the key was made: a null blob gives a null key that
  // still counts as cached.
  if (!item.isKeyDeserialized) {
    item.key = serializationService_.template toObject<K>(item.data->first);
    item.isKeyDeserialized = true;
  }
}

template <typename K, typename V>
void EntryArrayImpl<K, V>::makeValue(Item& item) {
  if (!item.isValueDeserialized) {
    item.value = serializationService_.template toObject<V>(item.data->second);
    item.isValueDeserialized = true;
  }
}

template <typename K, typename V>
const K* EntryArrayImpl<K, V>::getKey(size_t index) {
  Item& item = checkedItem(index);
  makeKey(item);
  return item.key.get();
}

template <typename K, typename V>
std::unique_ptr<K> EntryArrayImpl<K, V>::releaseKey(size_t index) {
  Item& item = checkedItem(index);
  if (item.isKeyDeserialized) {
    // Marks the key as not made, so that getKey or sort builds a new one from the blob, which
    // remains in data_.
    item.isKeyDeserialized = false;
    return std::move(item.key);
  }
  return serializationService_.template toObject<K>(item.data->first);
}

template <typename K, typename V>
const V* EntryArrayImpl<K, V>::getValue(size_t index) {
  Item& item = checkedItem(index);
  makeValue(item);
  return item.value.get();
}

template <typename K, typename V>
std::unique_ptr<V> EntryArrayImpl<K, V>::releaseValue(size_t index) {
  Item& item = checkedItem(index);
  if (item.isValueDeserialized) {
    item.isValueDeserialized = false;
    return std::move(item.value);
  }
  return serializationService_.template toObject<V>(item.data->second);
}

template <typename K, typename V>
std::pair<const K*, const V*> EntryArrayImpl<K, V>::operator[](size_t index) {
  checkedItem(index);
  const K* key = this->getKey(index);
  const V* value = this->getValue(index);
  return std::pair<const K*, const V*>(key, value);
}

// A null key sorts before a non-null one, and two null keys are equal, since neither is less than
// the other.
template <typename K, typename V>
bool EntryArrayImpl<K, V>::isKeyLess(const Item& a, const Item& b) {
  if (!a.key || !b.key) {
    return !a.key && b.key;
  }
  return *a.key < *b.key;
}

template <typename K, typename V>
bool EntryArrayImpl<K, V>::isLess(const Item& a, const Item& b, query::IterationType iterationType,
                                  const EntryComparatorType* comparator) {
  if (&a == &b) {
    return false;
  }
  // Without a comparator, each iteration type other than VALUE orders by key alone, so V needs no
  // meaningful order there; a comparator, when given, is used whatever the iteration type.
  if (comparator == nullptr && iterationType != query::IterationType::VALUE) {
    return isKeyLess(a, b);
  }
  // The comparator and V's operator< are not called with a null value. An item with a null value
  // comes before one with a value; when both are null the keys decide.
  if (!a.value || !b.value) {
    if (a.value || b.value) {
      return !a.value;
    }
    return isKeyLess(a, b);
  }
  if (comparator != nullptr) {
    const int result = comparator->compare(std::pair<const K*, const V*>(a.key.get(), a.value.get()),
                                           std::pair<const K*, const V*>(b.key.get(), b.value.get()));
    // A comparator result of 0 falls back to the key order, so items it calls equal still come out
    // by ascending key.
    return result != 0 ? result < 0 : isKeyLess(a, b);
  }
  if (*a.value < *b.value) {
    return true;
  }
  if (*b.value < *a.value) {
    return false;
  }
  return isKeyLess(a, b);
}

// A bottom-up merge sort over positions: every step stays inside the array whatever the ordering answers,
// and equal items keep their order. The items move only once the order is known, so an exception from a
// comparator leaves the array as it was.
template <typename K, typename V>
void EntryArrayImpl<K, V>::sort(query::IterationType iterationType, const EntryComparatorType* comparator) {
  // Also rebuilds what was released earlier: a missing object would otherwise be ordered as if its
  // blob were null. A conversion that throws here leaves the order untouched.
  for (Item& item : items_) {
    makeKey(item);
    makeValue(item);
  }
  const size_t count = items_.size();
  if (count < 2) {
    return;
  }
  std::vector<size_t> order(count);
  std::vector<size_t> merged(count);
  for (size_t i = 0; i < count; ++i) {
    order[i] = i;
  }
  // Run widths double until they reach count: for 5 items the passes use 1, 2 and 4, then width
  // becomes 5 and the loop ends. Comparing with count / 2 first keeps the doubling from going past
  // count.
  for (size_t width = 1; width<count; width = width> count / 2 ? count : width * 2) {
    // With 5 items and width 2, low 0 merges [0,2) with [2,4); low 4 then has middle and high both
    // 5, so its right run is empty and position 4 is just copied. The last step adds count - low,
    // which is 1, and ends at 5.
    for (size_t low = 0; low < count; low += std::min(2 * width, count - low)) {
      const size_t middle = std::min(low + width, count);
      const size_t high = std::min(middle + width, count);
      size_t left = low;
      size_t right = middle;
      size_t out = low;
      while (left < middle && right < high) {
        // Take from the right run only when strictly before the left one: stability.
        if (isLess(items_[order[right]], items_[order[left]], iterationType, comparator)) {
          merged[out++] = order[right++];
        } else {
          merged[out++] = order[left++];
        }
      }
      while (left < middle) {
        merged[out++] = order[left++];
      }
      while (right < high) {
        merged[out++] = order[right++];
      }
    }
    // Each pass writes all count positions of merged, so after the swap order holds the complete
    // result and the old one serves as scratch space.
    order.swap(merged);
  }
  std::vector<Item> sorted;
  sorted.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    sorted.push_back(std::move(items_[order[i]]));
  }
  items_.swap(sorted);
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_ENTRYARRAYIMPL_INL_H_
