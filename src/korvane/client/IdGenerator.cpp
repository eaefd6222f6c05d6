// IdGenerator.
#include "korvane/client/IdGenerator.h"

#include <cstdint>

#include "korvane/client/impl/IdGeneratorSupport.h"

namespace korvane {
namespace client {

// Gives out ids through a support object that knows nothing of the cluster: init() and newId()
// pass it lambdas that work on a named atomic counter, which it calls when it needs them.
IdGenerator::IdGenerator(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("idGeneratorService", instanceName, context),
      blockCounter_("kv:atomic:idGenerator:" + instanceName, context),
      support_(std::make_shared<impl::IdGeneratorSupport>()) {}

IdGenerator::~IdGenerator() {}

bool IdGenerator::init(long id) {
  // Sets the counter only while it still reads 0, so a later init() cannot move it back.
  return support_->init(static_cast<int64_t>(id),
                        [this](int64_t first) { return blockCounter_.compareAndSetWide(0, first); });
}

long IdGenerator::newId() {
  return static_cast<long>(support_->newId([this] { return blockCounter_.getAndAddWide(1); }));
}

void IdGenerator::onDestroy() {}

}  // namespace client
}  // namespace korvane
