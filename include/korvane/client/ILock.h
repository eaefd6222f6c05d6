// ILock: a cluster-wide lock, taken and released by threads of the client process.
#ifndef KORVANE_CLIENT_ILOCK_H_
#define KORVANE_CLIENT_ILOCK_H_

#include <string>

#include "korvane/client/proxy/ProxyImpl.h"

namespace korvane {
namespace client {

// A plain value handed out by KorvaneClient::getILock (sends nothing); held by the member that owns the
// partition of its name. The owner is the calling thread: lock, tryLock, unlock and isLockedByCurrentThread
// send the caller's thread id. Lease times and time-outs are milliseconds, sent unchanged; the member applies
// them and the client adds no limit of its own, so lock() waits as long as the lock is held elsewhere. Any
// number of threads may use one value; a blocking call blocks only its caller. Failures are those of every
// front end (KorvaneClient.h); unlock by a thread that holds no lock is the member's
// IllegalMonitorStateException.
class ILock : public proxy::ProxyImpl {
 public:
  // Service "kv:impl:lockService". REQUIRES: a started client.
  ILock(const std::string& instanceName, spi::ClientContext* context);
  ~ILock() override;

  // Blocks until the calling thread holds the lock (re-entrant); no lease.
  void lock();
  // As lock(), released by the member after leaseTime milliseconds.
  void lock(long leaseTime);
  // True when the calling thread holds the lock: at once (tryLock()) or within `timeout` milliseconds.
  bool tryLock();
  bool tryLock(long timeout);
  // Releases one hold of the calling thread; the member's error when the thread holds none.
  void unlock();
  // Releases the lock whoever holds it.
  void forceUnlock();
  bool isLocked();
  bool isLockedByCurrentThread();
  // Holds of the current owner, 0 when unlocked.
  int getLockCount();
  // Milliseconds left of the lease, as the member reports it.
  long getRemainingLeaseTime();

 private:
  int partitionId_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ILOCK_H_
