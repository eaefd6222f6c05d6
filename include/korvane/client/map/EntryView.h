// EntryView: a map entry's key, value and statistics, typed.
#ifndef KORVANE_CLIENT_MAP_ENTRYVIEW_H_
#define KORVANE_CLIENT_MAP_ENTRYVIEW_H_

#include "korvane/client/map/DataEntryView.h"

namespace korvane {
namespace client {
namespace map {

// A plain value. The numbers are the platform's long: where it is 32 bits wide only the low 32 bits of the
// member's values remain. Times are the member's (milliseconds since the epoch on the test member).
template <typename K, typename V>
class EntryView {
 public:
  // Copies key and value; takes the eight numbers from `view`.
  EntryView(const K& key, const V& value, const DataEntryView& view)
      : key(key),
        value(value),
        cost(static_cast<long>(view.getCost())),
        creationTime(static_cast<long>(view.getCreationTime())),
        expirationTime(static_cast<long>(view.getExpirationTime())),
        hits(static_cast<long>(view.getHits())),
        lastAccessTime(static_cast<long>(view.getLastAccessTime())),
        lastStoredTime(static_cast<long>(view.getLastStoredTime())),
        lastUpdateTime(static_cast<long>(view.getLastUpdateTime())),
        version(static_cast<long>(view.getVersion())) {}

  K key;
  V value;
  long cost;
  long creationTime;
  long expirationTime;
  long hits;
  long lastAccessTime;
  long lastStoredTime;
  long lastUpdateTime;
  long version;
};

}  // namespace map
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MAP_ENTRYVIEW_H_
