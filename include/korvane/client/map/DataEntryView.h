// DataEntryView: one map entry's key and value blobs with its statistics, as the member sends them.
#ifndef KORVANE_CLIENT_MAP_DATAENTRYVIEW_H_
#define KORVANE_CLIENT_MAP_DATAENTRYVIEW_H_

#include <cstdint>

#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace map {

// Move-only, like the blobs it holds.
class DataEntryView {
 public:
  // Takes the two blobs over (the caller's are left empty) and stores the ten numbers.
  DataEntryView(serialization::pimpl::Data key, serialization::pimpl::Data value, int64_t cost,
                int64_t creationTime, int64_t expirationTime, int64_t hits, int64_t lastAccessTime,
                int64_t lastStoredTime, int64_t lastUpdateTime, int64_t version,
                int64_t evictionCriteriaNumber, int64_t ttl);
  DataEntryView(DataEntryView&& other) = default;
  DataEntryView& operator=(DataEntryView&& other) = default;

  const serialization::pimpl::Data& getKey() const { return key_; }
  const serialization::pimpl::Data& getValue() const { return value_; }
  int64_t getCost() const { return cost_; }
  int64_t getCreationTime() const { return creationTime_; }
  int64_t getExpirationTime() const { return expirationTime_; }
  int64_t getHits() const { return hits_; }
  int64_t getLastAccessTime() const { return lastAccessTime_; }
  int64_t getLastStoredTime() const { return lastStoredTime_; }
  int64_t getLastUpdateTime() const { return lastUpdateTime_; }
  int64_t getVersion() const { return version_; }
  int64_t getEvictionCriteriaNumber() const { return evictionCriteriaNumber_; }
  int64_t getTtl() const { return ttl_; }

 private:
  serialization::pimpl::Data key_;
  serialization::pimpl::Data value_;
  int64_t cost_;
  int64_t creationTime_;
  int64_t expirationTime_;
  int64_t hits_;
  int64_t lastAccessTime_;
  int64_t lastStoredTime_;
  int64_t lastUpdateTime_;
  int64_t version_;
  int64_t evictionCriteriaNumber_;
  int64_t ttl_;
};

}  // namespace map
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MAP_DATAENTRYVIEW_H_
