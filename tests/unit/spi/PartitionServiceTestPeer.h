// The narrow door to a partition service's refresh state for tests, so that they need not guess with timing.
#ifndef KORVANE_TESTS_UNIT_SPI_PARTITIONSERVICETESTPEER_H_
#define KORVANE_TESTS_UNIT_SPI_PARTITIONSERVICETESTPEER_H_

#include "korvane/client/spi/PartitionService.h"

namespace korvane {
namespace client {
namespace spi {

class PartitionServiceTestPeer {
 public:
  // Whether a refresh runs now.
  static bool isRefreshing(PartitionService& service) { return service.updating_; }
  // Whether a wakeup waits for the refresh thread to take it.
  static bool isRefreshPending(PartitionService& service) { return service.refreshRequested_.isRaised(); }
  // The wait between refreshes without a wakeup; it applies from the refresh thread's next wait on.
  static void setRefreshIntervalSeconds(PartitionService& service, int seconds) {
    service.refreshIntervalSeconds_ = seconds;
  }
  // The least time from the end of a refresh to the start of the next. A gap being waited out looks at the
  // new figure at once when a refresh is pending (the pending wakeup is taken and raised again, which the
  // wait notices), else at the next wakeup.
  static void setMinimumRefreshGapMillis(PartitionService& service, int millis) {
    service.minimumRefreshGapMillis_ = millis;
    if (service.refreshRequested_.waitFor(0) == util::CoalescingSignal::Wake::kRaised) {
      service.refreshRequested_.raise();
    }
  }
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_SPI_PARTITIONSERVICETESTPEER_H_
