// ICountDownLatch: a cluster-wide count-down latch.
#ifndef KORVANE_CLIENT_ICOUNTDOWNLATCH_H_
#define KORVANE_CLIENT_ICOUNTDOWNLATCH_H_

#include <string>

#include "korvane/client/proxy/ProxyImpl.h"

namespace korvane {
namespace client {

// A plain value handed out by KorvaneClient::getICountDownLatch (sends nothing); held by the member that owns
// the partition of its name. It carries the atomic long's service name, so destroy() names that service. Any
// number of threads may use one value; await blocks only its caller. Failures are those of every front end
// (KorvaneClient.h).
class ICountDownLatch : public proxy::ProxyImpl {
 public:
  // Service "kv:impl:atomicLongService". REQUIRES: a started client.
  ICountDownLatch(const std::string& instanceName, spi::ClientContext* context);
  ~ICountDownLatch() override;

  // True when the count reached 0 within `timeout` milliseconds (the member waits).
  bool await(long timeout);
  void countDown();
  int getCount();
  // Sets the count when it is 0; true when it did.
  bool trySetCount(int count);

 private:
  int partitionId_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ICOUNTDOWNLATCH_H_
