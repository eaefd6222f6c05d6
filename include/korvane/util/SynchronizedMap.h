// An ordered map from keys to shared values, every operation under one mutex.
#ifndef KORVANE_UTIL_SYNCHRONIZEDMAP_H_
#define KORVANE_UTIL_SYNCHRONIZEDMAP_H_

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// Any thread may call any operation; each one is atomic. Values are shared: one taken out stays alive while
// any holder keeps it, also after it was removed. Callers that need several steps to be one hold a lock of
// their own around them. Shared pointers returned are used without the map's lock.
template <typename K, typename V, typename Compare = std::less<K> >
class SynchronizedMap {
 public:
  typedef boost::shared_ptr<V> ValuePtr;
  typedef std::pair<K, ValuePtr> Entry;

  SynchronizedMap() = default;
  // Empties the map under the mutex.
  ~SynchronizedMap();

  SynchronizedMap(const SynchronizedMap&) = delete;
  SynchronizedMap& operator=(const SynchronizedMap&) = delete;

  // The value stored for `key`; empty when the key is absent (which is not inserted).
  ValuePtr get(const K& key);
  // Stores `value` for `key`, replacing any; returns the previous value, empty when none.
  ValuePtr put(const K& key, const ValuePtr& value);
  // When `key` is absent, stores `value` and returns empty; otherwise returns the present value and
  // changes nothing.
  ValuePtr putIfAbsent(const K& key, const ValuePtr& value);
  // The present value, or a new default-constructed V stored under `key` (built outside the lock). All
  // concurrent callers for one key get the same stored object. A key present with an empty value gets
  // the new value.
  ValuePtr getOrPutIfAbsent(const K& key);
  // Removes `key` and returns its value; empty and no change when absent.
  ValuePtr remove(const K& key);
  // Every value, in key order.
  std::vector<ValuePtr> values();
  // Removes every entry; returns them in key order.
  std::vector<Entry> clear();

 private:
  std::map<K, ValuePtr, Compare> map_ KORVANE_GUARDED_BY(mutex_);
  Mutex mutex_;
};

}  // namespace util
}  // namespace korvane

#include "korvane/util/SynchronizedMap-inl.h"

#endif  // KORVANE_UTIL_SYNCHRONIZEDMAP_H_
