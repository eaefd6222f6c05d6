// Holder of the owner connection: makes it, hands it out, waits for it and closes it.
#ifndef KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_
#define KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_

#include <boost/shared_ptr.hpp>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
class Address;
namespace spi {
class ClientContext;
}
namespace connection {

class Connection;

// Any thread. Every copy, replacement and drop of the held connection happens under the holder's mutex;
// a close runs after the mutex is let go, on a copy.
class OwnerConnectionFuture {
 public:
  explicit OwnerConnectionFuture(spi::ClientContext& clientContext);
  ~OwnerConnectionFuture();

  OwnerConnectionFuture(const OwnerConnectionFuture&) = delete;
  OwnerConnectionFuture& operator=(const OwnerConnectionFuture&) = delete;

  // Connects and authenticates an owner connection to `address` and holds it (the previous one is
  // released, not closed). Errors pass on and leave the held connection as it was.
  boost::shared_ptr<Connection> createNew(const Address& address);

  // The held connection (not necessarily live), waiting up to attempt limit x attempt period / 500 turns
  // of one second for one. Throws IOException ("ConnectionManager", "Wait for owner connection is timed
  // out") when none came.
  boost::shared_ptr<Connection> getOrWaitForCreation();

  // Takes the held connection out and closes it (FINEST line).
  void close();
  // `close` when the held connection is live and leads to `address`.
  void closeIfAddressMatches(const Address& address);
  // Drops the held connection without closing it.
  void markAsClosed();

  // The held connection, or empty; never waits.
  boost::shared_ptr<Connection> get();

  // The number of one-second turns `getOrWaitForCreation` waits (0 or less: none).
  static int waitTurns(int connectionAttemptLimit, int attemptPeriodMillis);

 private:
  boost::shared_ptr<Connection> heldConnection_ KORVANE_GUARDED_BY(ownerConnectionLock_);
  spi::ClientContext& clientContext_;
  util::Mutex ownerConnectionLock_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_
