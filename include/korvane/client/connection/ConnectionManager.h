// Owns the client's ordinary connections, the selector and heartbeat threads and the owner-connection holder.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTIONMANAGER_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTIONMANAGER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/ConnectionTable.h"
#include "korvane/client/connection/HeartBeater.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/connection/OwnerConnectionFuture.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Byte.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class Thread;
}
namespace client {
class SocketInterceptor;
namespace protocol {
class Principal;
}
namespace spi {
class ClientContext;
}
namespace connection {

class Connection;
class ConnectionAttempt;

// Any thread may call any operation. A caller that finds its connection filed takes only the table's mutex.
// A new ordinary connection is made by the caller that needs it, on its own thread, with no lock held, and
// attempts to different members run side by side: one member that accepts and never answers the handshake
// holds up only the callers that need that member. While an attempt runs, the callers that need the same
// member join it and take its outcome (the same connection, or each a copy of the same failure) instead of
// dialling again; a caller that comes after its end finds the connection filed or makes a new attempt.
// Locks: `attemptsLock_` (the attempts in progress) is taken before a table mutex and never while one is
// held, and is held only to look up, start or end an attempt; the two tables are never locked together.
// After shutdown began, an attempt still running files nothing: it closes its connection and fails with
// KorvaneInstanceNotActiveException.
//
// A connection is filed under the address the member reports for itself; when that differs from the
// address dialled, the dialled one is remembered as an alias, and a reported address that is already filed
// keeps its connection (the new one is dropped). Entries leave a table only when they still hold the
// connection that is closing.
class ConnectionManager : public ConnectionLookup {
 public:
  // Borrows the context, which outlives the manager. Starts nothing.
  ConnectionManager(spi::ClientContext& clientContext, bool smartRouting);
  // Stops what is still running and releases everything.
  ~ConnectionManager();

  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // Keeps the configured socket interceptor, makes both selectors' wake-up pairs (false, with no thread
  // started, when either fails), then starts "kv.inListener", "kv.outListener" and "kv.heartbeater" (false
  // when the system cannot create one of them; `shutdown` stops the others).
  bool start();
  // Marks the manager not live, stops and joins the heartbeat thread and both selector threads, then
  // takes every ordinary connection out of the tables and closes it (its pending calls are then failed by
  // the invocation service, which has been shut down before), and closes the owner connection.
  void shutdown();

  // The next correlation id of the client; the first is 1. Any thread, lock-free.
  int64_t getNextCallId();
  // Throws KorvaneInstanceNotActiveException ("client") once shutdown began.
  void checkLive();

  // A live connection to `address` when it is a member (with smart routing its own connection, without
  // the request connection to the owner member), else to the load balancer's next members, up to
  // `tryCount` failures. Throws the last error; IOException naming the address when no attempt raised one.
  boost::shared_ptr<Connection> getOrConnect(const Address& address, int tryCount);
  // `checkLive`, then with smart routing `getOrConnectResolved(address)`, else `getOwnerConnection()`.
  boost::shared_ptr<Connection> getOrConnect(const Address& address);
  // One pick of the load balancer, connected as `getOrConnect(address)` does.
  boost::shared_ptr<Connection> getRandomConnection();
  // `getOrConnect(load balancer's next member, tryCount)`.
  boost::shared_ptr<Connection> getRandomConnection(int tryCount);
  // For a resend: avoids the member named `lastTriedAddress` ("Address[host:port]"): with smart routing a
  // second pick, then a sleep of `retryWaitSeconds` when that is the same member again; without smart
  // routing the owner member's request connection, renewed when it is `lastConnection` (the connection the
  // call last went on, if still there) and leads to that member. May sleep and connect: never call it on a
  // selector thread. A listener registration (`listenerRegistration`) may use a new owner member before it
  // is ready for requests.
  boost::shared_ptr<Connection> getRandomConnection(int tryCount, const std::string& lastTriedAddress,
                                                    int retryWaitSeconds, bool listenerRegistration = false,
                                                    const Connection* lastConnection = nullptr);
  // The filed connection, or a new one made and filed (see the class comment), or the failure of the attempt
  // to make it.
  boost::shared_ptr<Connection> getOrConnectResolved(const Address& address);
  // An ordinary request connection to the owner member (never the owner connection itself), once the owner
  // connection is ready for requests (`untilReady`) or as soon as there is one. Passes on the owner wait's
  // IOException.
  boost::shared_ptr<Connection> getOwnerConnection(bool untilReady = true);

  // Every filed ordinary connection, in table order.
  std::vector<boost::shared_ptr<Connection> > getConnections();
  // The filed connection for the address (or its alias), or empty; empty after shutdown.
  boost::shared_ptr<Connection> getConnectionIfAvailable(const Address& address);
  // The filed connection for the socket, or empty; empty after shutdown.
  boost::shared_ptr<Connection> getConnectionIfAvailable(int socketId) override;

  // Closes the connection filed for the address, if any; nothing after shutdown.
  void removeEndpoint(const Address& address);
  // Called by a closing ordinary connection before its socket is shut down: files exactly that
  // connection out of both tables, then closes the owner connection when it leads to the same member.
  void onConnectionClose(Connection& connection);
  // Called when a connection stops heart-beating (see the heartbeat).
  void onDetectingUnresponsiveConnection(Connection& connection);
  // Drops the owner-connection holder's reference without closing it.
  void onCloseOwnerConnection();
  // Makes the owner connection and keeps it in the holder.
  boost::shared_ptr<Connection> createOwnerConnection(const Address& address);

  // Connects and authenticates a new connection; the caller owns it. On failure the half-made connection is
  // destroyed and the error passed on. An address the configuration does not allow is refused with
  // IOException naming it, before anything is resolved or sent.
  std::unique_ptr<Connection> connectTo(const Address& address, bool isOwner);
  // The handshake on a connected socket, its reply bounded by the connection time-out. Throws on failure.
  void authenticate(Connection* connection);
  // Applies a successful reply: endpoint, connection id, INFO line, and the owner identity or the
  // non-blocking switch. Takes the three values over.
  void processSuccessfulAuthenticationResult(Connection* connection, std::unique_ptr<Address> address,
                                             std::unique_ptr<std::string> uuid,
                                             std::unique_ptr<std::string> ownerUuid);

  bool isSmartRouting() const { return smartRouting_; }
  bool isLive() const { return live_; }
  OwnerConnectionFuture& getOwnerConnectionFuture() { return ownerConnectionFuture_; }
  // The bytes the partial messages of all the client's connections hold together; every connection's
  // builders reserve from it.
  const std::shared_ptr<protocol::PartialMessageBudget>& getPartialMessageBudget() const {
    return partialMessageBudget_;
  }

 private:
  friend class ConnectionManagerTestPeer;

  typedef std::map<Address, boost::shared_ptr<ConnectionAttempt>, addressComparator> AttemptMap;

  // The maker's part of an attempt: connects, authenticates and files a new connection to `address`.
  boost::shared_ptr<Connection> connectAndFile(const Address& address);
  // Takes the attempt out of the attempts in progress, when it is still filed under `key`.
  void endAttempt(const Address& key, const boost::shared_ptr<ConnectionAttempt>& attempt);
  // For tests (ConnectionManagerTestPeer): attempts in progress, and the callers that joined the one to
  // `address` (0 when none runs).
  size_t attemptsInProgress();
  int joinedCallers(const Address& address);
  // The address a dialled address is filed under (itself when no alias is known).
  Address resolveAlias(const Address& address);
  void rememberAlias(const Address& dialled, const Address& reported);
  // Stops one thread: cancel, join, delete.
  static void stopThread(std::unique_ptr<util::Thread>& thread);

  const std::vector<byte> protocolBytes_;
  ConnectionTable<Address, addressComparator> connections_;
  ConnectionTable<int> socketConnections_;
  spi::ClientContext& clientContext_;
  SocketInterceptor* socketInterceptor_;
  InSelector inSelector_;
  OutSelector outSelector_;
  std::unique_ptr<util::Thread> inSelectorThread_;
  std::unique_ptr<util::Thread> outSelectorThread_;
  util::AtomicBoolean live_;
  // Attempts in progress by the address their connection is to be filed under.
  util::Mutex attemptsLock_;
  AttemptMap attempts_ KORVANE_GUARDED_BY(attemptsLock_);
  util::Mutex principalLock_;
  std::unique_ptr<protocol::Principal> ownerPrincipal_ KORVANE_GUARDED_BY(principalLock_);
  HeartBeater heartBeater_;
  std::unique_ptr<util::Thread> heartBeatThread_;
  const bool smartRouting_;
  OwnerConnectionFuture ownerConnectionFuture_;
  // Taken by every call: a lock-free counter, not a mutex every caller queues on.
  std::atomic<int64_t> callIdCounter_;
  util::Mutex connectionIdLock_;
  int32_t connectionIdCounter_ KORVANE_GUARDED_BY(connectionIdLock_);
  util::Mutex aliasLock_;
  std::map<Address, Address, addressComparator> aliases_ KORVANE_GUARDED_BY(aliasLock_);
  const std::shared_ptr<protocol::PartialMessageBudget> partialMessageBudget_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTIONMANAGER_H_
