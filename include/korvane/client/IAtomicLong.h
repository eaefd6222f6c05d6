// IAtomicLong: a cluster-wide 64-bit counter with atomic read-modify-write operations.
#ifndef KORVANE_CLIENT_IATOMICLONG_H_
#define KORVANE_CLIENT_IATOMICLONG_H_

#include <cstdint>
#include <string>

#include "korvane/client/proxy/ProxyImpl.h"

namespace korvane {
namespace client {

class IdGenerator;

// A plain value handed out by KorvaneClient::getIAtomicLong (sends nothing); held by the member that owns the
// partition of its name. The counter has 64 bits; values travel as the platform's `long`, so where `long`
// has 32 bits an answer keeps its low 32 bits. Any number of threads may use one value. Failures are those
// of every front end (KorvaneClient.h).
class IAtomicLong : public proxy::ProxyImpl {
 public:
  // Service "kv:impl:atomicLongService". REQUIRES: a started client.
  IAtomicLong(const std::string& instanceName, spi::ClientContext* context);
  ~IAtomicLong() override;

  // The value after the change.
  long addAndGet(long delta);
  long incrementAndGet();
  long decrementAndGet();
  // True when the value equalled `expect` and became `update`.
  bool compareAndSet(long expect, long update);
  // The value before the change.
  long getAndAdd(long delta);
  long getAndIncrement();
  long getAndSet(long newValue);
  // The value (sent as a get-and-add of 0).
  long get();
  void set(long newValue);

 private:
  friend class IdGenerator;

  // get-and-add in the counter's own 64 bits, whatever the width of `long`.
  int64_t getAndAddWide(int64_t delta);
  bool compareAndSetWide(int64_t expect, int64_t update);

  int partitionId_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IATOMICLONG_H_
