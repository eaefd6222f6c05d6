// The owner-connection holder.
#include "korvane/client/connection/OwnerConnectionFuture.h"

#include <memory>
#include <sstream>

#include "korvane/client/Address.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

OwnerConnectionFuture::OwnerConnectionFuture(spi::ClientContext& clientContext)
    : clientContext_(clientContext) {}

OwnerConnectionFuture::~OwnerConnectionFuture() {}

boost::shared_ptr<Connection> OwnerConnectionFuture::createNew(const Address& address) {
  boost::shared_ptr<Connection> created(clientContext_.getConnectionManager().connectTo(address, true));
  created->setAsOwnerConnection(true);
  boost::shared_ptr<Connection> previous;
  {
    util::LockGuard guard(ownerConnectionLock_);
    previous.swap(heldConnection_);
    heldConnection_ = created;
  }
  return created;
}

int OwnerConnectionFuture::waitTurns(int connectionAttemptLimit, int attemptPeriodMillis) {
  const int64_t turns = static_cast<int64_t>(connectionAttemptLimit) * attemptPeriodMillis / 500;
  if (turns <= 0) {
    return 0;
  }
  return turns > 0x7fffffff ? 0x7fffffff : static_cast<int>(turns);
}

boost::shared_ptr<Connection> OwnerConnectionFuture::getOrWaitForCreation() {
  boost::shared_ptr<Connection> current = get();
  if (current) {
    return current;
  }
  ClientConfig& config = clientContext_.getClientConfig();
  const int turns = waitTurns(config.getConnectionAttemptLimit(), config.getAttemptPeriod());
  for (int turn = 0; turn < turns; ++turn) {
    util::sleep(1);
    current = get();
    if (current) {
      return current;
    }
  }
  throw exception::IOException("ConnectionManager", "Wait for owner connection is timed out");
}

boost::shared_ptr<Connection> OwnerConnectionFuture::get() {
  util::LockGuard guard(ownerConnectionLock_);
  return heldConnection_;
}

void OwnerConnectionFuture::close() {
  boost::shared_ptr<Connection> current;
  {
    util::LockGuard guard(ownerConnectionLock_);
    current.swap(heldConnection_);
  }
  if (!current) {
    return;
  }
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isFinestEnabled()) {
    std::ostringstream out;
    out << "Closing owner connection to " << current->getRemoteEndpoint();
    logger->finest(out.str());
  }
  util::IOUtil::closeResource(current.get());
}

void OwnerConnectionFuture::closeIfAddressMatches(const Address& address) {
  boost::shared_ptr<Connection> current = get();
  if (!current || !current->live || !(current->getRemoteEndpoint() == address)) {
    return;
  }
  {
    // Only the connection that was tested: a newer owner connection made meanwhile stays.
    util::LockGuard guard(ownerConnectionLock_);
    if (heldConnection_ != current) {
      return;
    }
    heldConnection_.reset();
  }
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isFinestEnabled()) {
    std::ostringstream out;
    out << "Closing owner connection to " << current->getRemoteEndpoint();
    logger->finest(out.str());
  }
  util::IOUtil::closeResource(current.get());
}

void OwnerConnectionFuture::markAsClosed() {
  boost::shared_ptr<Connection> dropped;
  util::LockGuard guard(ownerConnectionLock_);
  dropped.swap(heldConnection_);
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
