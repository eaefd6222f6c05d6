// DataEntryView: construction.
#include "korvane/client/map/DataEntryView.h"

#include <utility>

namespace korvane {
namespace client {
namespace map {

// Carries one entry's key and value in serialized form together with its numbers, which are stored
// as given. Key and value are taken by value and moved into place, which spares a copy. The ten
// int64_t arguments follow each other, so the compiler can't notice two that are swapped.
DataEntryView::DataEntryView(serialization::pimpl::Data key, serialization::pimpl::Data value, int64_t cost,
                             int64_t creationTime, int64_t expirationTime, int64_t hits,
                             int64_t lastAccessTime, int64_t lastStoredTime, int64_t lastUpdateTime,
                             int64_t version, int64_t evictionCriteriaNumber, int64_t ttl)
    : key_(std::move(key)),
      value_(std::move(value)),
      cost_(cost),
      creationTime_(creationTime),
      expirationTime_(expirationTime),
      hits_(hits),
      lastAccessTime_(lastAccessTime),
      lastStoredTime_(lastStoredTime),
      lastUpdateTime_(lastUpdateTime),
      version_(version),
      evictionCriteriaNumber_(evictionCriteriaNumber),
      ttl_(ttl) {}

}  // namespace map
}  // namespace client
}  // namespace korvane
