// ISemaphore: a cluster-wide counting semaphore of permits.
#ifndef KORVANE_CLIENT_ISEMAPHORE_H_
#define KORVANE_CLIENT_ISEMAPHORE_H_

#include <string>

#include "korvane/client/proxy/ProxyImpl.h"

namespace korvane {
namespace client {

// A plain value handed out by KorvaneClient::getISemaphore (sends nothing); held by the member that owns the
// partition of its name. Time-outs are milliseconds, applied by the member; acquire() waits as long as the
// permits are missing. Any number of threads may use one value; a blocking call blocks only its caller.
// Failures are those of every front end (KorvaneClient.h).
class ISemaphore : public proxy::ProxyImpl {
 public:
  // Service "kv:impl:semaphoreService". REQUIRES: a started client.
  ISemaphore(const std::string& instanceName, spi::ClientContext* context);
  ~ISemaphore() override;

  // Sets the permits when the semaphore was never initialised; true when it did.
  bool init(int permits);
  // Return once the member granted the permits (1 without an argument).
  void acquire();
  void acquire(int permits);
  int availablePermits();
  // Takes every available permit; returns how many.
  int drainPermits();
  void reducePermits(int reduction);
  void release();
  void release(int permits);
  // True when the permits (1 without a count) were granted at once, or within `timeout` milliseconds.
  bool tryAcquire();
  bool tryAcquire(int permits);
  bool tryAcquire(long timeout);
  bool tryAcquire(int permits, long timeout);

 private:
  int partitionId_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ISEMAPHORE_H_
