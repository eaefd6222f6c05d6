// IdGenerator: ids unique across every client that uses a generator of the same name, handed out locally
// from blocks of 1000 reserved on a cluster counter.
#ifndef KORVANE_CLIENT_IDGENERATOR_H_
#define KORVANE_CLIENT_IDGENERATOR_H_

#include <memory>
#include <string>

#include "korvane/client/IAtomicLong.h"
#include "korvane/client/proxy/ProxyImpl.h"

namespace korvane {
namespace client {
namespace impl {
class IdGeneratorSupport;
}

// A value handed out by KorvaneClient::getIdGenerator (sends nothing). The counter is the atomic long
// "kv:atomic:idGenerator:" + name. Copies share one current block, so a generator and its copies hand out
// one sequence; any number of threads may call them. Of every 1000 ids only one sends a request, which fails
// as every front end's requests do (KorvaneClient.h); a failed fetch hands out no id.
class IdGenerator : public proxy::ProxyImpl {
 public:
  // Service "idGeneratorService". REQUIRES: a started client.
  IdGenerator(const std::string& instanceName, spi::ClientContext* context);
  ~IdGenerator() override;

  // Makes id + 1 the next id when the cluster counter was never used (by any client); true when it did.
  // false, sending nothing, when id <= 0.
  bool init(long id);
  // The next id (computed in 64 bits; where `long` has 32 bits it keeps the low 32).
  long newId();

 protected:
  // The counter is left in the cluster: destroy() removes only the generator's own proxy.
  void onDestroy() override;

 private:
  IAtomicLong blockCounter_;
  std::shared_ptr<impl::IdGeneratorSupport> support_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IDGENERATOR_H_
