// Holder of the owner connection: makes it, hands it out, waits for it and closes it.
#ifndef KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_
#define KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_

#include <boost/shared_ptr.hpp>

#include "korvane/util/ConditionVariable.h"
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
//
// A new owner connection is held at once but is ready for requests only once the cluster listener thread
// has loaded the member list and made the lost listener registrations again (`markReady`): without smart
// routing every request goes to the owner member, and one sent before a registration would bring about an
// event that no registration receives. Waiters are woken by a condition when either comes.
class OwnerConnectionFuture {
 public:
  explicit OwnerConnectionFuture(spi::ClientContext& clientContext);
  ~OwnerConnectionFuture();

  OwnerConnectionFuture(const OwnerConnectionFuture&) = delete;
  OwnerConnectionFuture& operator=(const OwnerConnectionFuture&) = delete;

  // Connects and authenticates an owner connection to `address` and holds it, not yet ready (the previous
  // one is released, not closed). Errors pass on and leave the held connection as it was.
  boost::shared_ptr<Connection> createNew(const Address& address);

  // The held connection (not necessarily live) once it is ready (`untilReady`) or as soon as one is held,
  // waiting up to attempt limit x attempt period / 500 seconds. When that time is over a held connection
  // that is not ready yet is returned; with none it throws IOException ("ConnectionManager", "Wait for owner
  // connection is timed out"). After `shutdown` it throws KorvaneInstanceNotActiveException ("client").
  // On a library thread the wait ends when the thread is cancelled.
  boost::shared_ptr<Connection> getOrWaitForCreation(bool untilReady = true);

  // Makes `connection` ready for requests when it is the one held, and wakes the waiters.
  void markReady(const boost::shared_ptr<Connection>& connection);
  // Ends every wait, now and later.
  void shutdown();

  // Takes the held connection out and closes it (FINEST line).
  void close();
  // `close` when the held connection is live and leads to `address`.
  void closeIfAddressMatches(const Address& address);
  // Drops the held connection without closing it.
  void markAsClosed();

  // The held connection, or empty; never waits.
  boost::shared_ptr<Connection> get();

  // The number of seconds `getOrWaitForCreation` waits (0 or less: none).
  static int waitTurns(int connectionAttemptLimit, int attemptPeriodMillis);

 private:
  // Takes the held connection out (no longer ready); the caller closes or drops it.
  boost::shared_ptr<Connection> takeHeld() KORVANE_REQUIRES(ownerConnectionLock_);

  boost::shared_ptr<Connection> heldConnection_ KORVANE_GUARDED_BY(ownerConnectionLock_);
  bool ready_ KORVANE_GUARDED_BY(ownerConnectionLock_);
  bool shutdown_ KORVANE_GUARDED_BY(ownerConnectionLock_);
  spi::ClientContext& clientContext_;
  util::Mutex ownerConnectionLock_;
  util::ConditionVariable changed_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_OWNERCONNECTIONFUTURE_H_
