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
    : ready_(false), shutdown_(false), clientContext_(clientContext) {}

OwnerConnectionFuture::~OwnerConnectionFuture() {}

// Connecting happens before the lock is taken, so get and the waiters are not held up by a slow
// connect. The replaced connection is not closed here; only this holder's reference to it is
// dropped, after the lock.
boost::shared_ptr<Connection> OwnerConnectionFuture::createNew(const Address& address) {
  boost::shared_ptr<Connection> created(clientContext_.getConnectionManager().connectTo(address, true));
  created->setAsOwnerConnection(true);
  boost::shared_ptr<Connection> previous;
  {
    util::LockGuard guard(ownerConnectionLock_);
    previous.swap(heldConnection_);
    heldConnection_ = created;
    // Readiness belongs to one connection, so a replacement starts unready until markReady names
    // it.
    ready_ = false;
    // Listener registrations made again need not wait for readiness.
    changed_.notify_all();
  }
  return created;
}

// Whole turns of 500 ms in the attempts' total time, which getOrWaitForCreation counts as 1000 ms
// each. A limit of 2 and a period of 3000 give 12 turns, thus a wait of 12000 ms. The product is
// 64-bit so that large settings do not overflow; zero or negative settings give no wait, and
// larger results are capped at the int maximum.
int OwnerConnectionFuture::waitTurns(int connectionAttemptLimit, int attemptPeriodMillis) {
  const int64_t turns = static_cast<int64_t>(connectionAttemptLimit) * attemptPeriodMillis / 500;
  if (turns <= 0) {
    return 0;
  }
  return turns > 0x7fffffff ? 0x7fffffff : static_cast<int>(turns);
}

// With untilReady false any held connection will do; with true the caller waits for markReady, but
// settles for an unready one at the deadline. The wait gives up the lock, so other threads can
// change the state, and every wake-up tests it again from the top.
boost::shared_ptr<Connection> OwnerConnectionFuture::getOrWaitForCreation(bool untilReady) {
  util::LockGuard guard(ownerConnectionLock_);
  // Every request without smart routing comes here: the usual case takes one look, without the deadline.
  int64_t deadline = -1;
  for (;;) {
    // Tested first, so after shutdown even a held connection is not handed out.
    if (shutdown_) {
      throw exception::KorvaneInstanceNotActiveException("client");
    }
    if (heldConnection_ && (ready_ || !untilReady)) {
      return heldConnection_;
    }
    const int64_t now = util::monotonicTimeMillis();
    // Set once, on the first look that finds nothing suitable; later wake-ups do not extend it.
    if (deadline < 0) {
      ClientConfig& config = clientContext_.getClientConfig();
      deadline =
          now + static_cast<int64_t>(waitTurns(config.getConnectionAttemptLimit(), config.getAttemptPeriod())) *
                    1000;
    }
    const int64_t left = deadline - now;
    if (left <= 0) {
      if (heldConnection_) {
        // Better sent before the listeners are back than not at all.
        return heldConnection_;
      }
      throw exception::IOException("ConnectionManager", "Wait for owner connection is timed out");
    }
    // Readiness, a new connection and shut-down are signalled by the condition.
    changed_.waitCancellably(ownerConnectionLock_, left);
  }
}

// The result may be null, and nothing here checks that the connection is still live.
boost::shared_ptr<Connection> OwnerConnectionFuture::get() {
  util::LockGuard guard(ownerConnectionLock_);
  return heldConnection_;
}

// The identity test keeps a late report about a replaced connection from marking its successor
// ready.
void OwnerConnectionFuture::markReady(const boost::shared_ptr<Connection>& connection) {
  util::LockGuard guard(ownerConnectionLock_);
  if (connection && heldConnection_ == connection) {
    ready_ = true;
    changed_.notify_all();
  }
}

// Wakes all waiters so that they throw; the held connection stays until close or another method
// takes it.
void OwnerConnectionFuture::shutdown() {
  util::LockGuard guard(ownerConnectionLock_);
  shutdown_ = true;
  changed_.notify_all();
}

// The caller must hold ownerConnectionLock_. Readiness is cleared together with the connection so
// that it cannot carry over to the next one.
boost::shared_ptr<Connection> OwnerConnectionFuture::takeHeld() {
  boost::shared_ptr<Connection> taken;
  taken.swap(heldConnection_);
  ready_ = false;
  return taken;
}

// The connection is detached under the lock and closed outside it. A second call finds nothing
// held and returns.
void OwnerConnectionFuture::close() {
  boost::shared_ptr<Connection> current;
  {
    util::LockGuard guard(ownerConnectionLock_);
    current = takeHeld();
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
  // A connection that is no longer live is left in place, as is one to another address.
  if (!current || !current->live || !(current->getRemoteEndpoint() == address)) {
    return;
  }
  {
    // Only the connection that was tested: a newer owner connection made meanwhile stays.
    util::LockGuard guard(ownerConnectionLock_);
    if (heldConnection_ != current) {
      return;
    }
    takeHeld();
  }
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isFinestEnabled()) {
    std::ostringstream out;
    out << "Closing owner connection to " << current->getRemoteEndpoint();
    logger->finest(out.str());
  }
  util::IOUtil::closeResource(current.get());
}

// Forgets the connection without closing it.
void OwnerConnectionFuture::markAsClosed() {
  // Declared before the guard, so the reference is released after the lock.
  boost::shared_ptr<Connection> dropped;
  util::LockGuard guard(ownerConnectionLock_);
  dropped = takeHeld();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
