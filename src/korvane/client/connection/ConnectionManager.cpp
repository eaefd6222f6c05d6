// Connection tables, the attempts in progress, routing choices and the start and stop of the I/O threads.
#include "korvane/client/connection/ConnectionManager.h"

#include <exception>
#include <memory>
#include <sstream>
#include <utility>

#include <boost/make_shared.hpp>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/Credentials.h"
#include "korvane/client/LoadBalancer.h"
#include "korvane/client/Member.h"
#include "korvane/client/SocketInterceptor.h"
#include "korvane/client/config/GroupConfig.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionAttempt.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/protocol/ClientTypes.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/client/protocol/Principal.h"
#include "korvane/client/protocol/codec/ClientAuthenticationCodec.h"
#include "korvane/client/protocol/codec/ClientAuthenticationCustomCodec.h"
#include "korvane/client/protocol/codec/ErrorCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

// Stands in for the configured connection timeout when that is zero or negative, but only for the
// wait for the authentication reply; connectTo() hands the configured value to connect()
// unchanged.
const int kDefaultConnectionTimeout = 5000;

// Besides serving messages, this text is compared with the lastTriedAddress that callers pass to
// getRandomConnection(), so a change of the format must reach whoever produces that string.
std::string addressText(const Address& address) {
  std::ostringstream out;
  out << address;
  return out.str();
}

std::vector<byte> makeProtocolBytes() {
  std::vector<byte> bytes;
  bytes.push_back(0x43);  // C
  bytes.push_back(0x42);  // B
  bytes.push_back(0x32);  // 2
  return bytes;
}

}  // namespace

// No thread runs until start(). The selectors receive a reference to a manager still under
// construction, and the HeartBeater constructor reads its properties at once, so the context must
// already be able to supply them. Both counters start at 0 and are raised before use, which makes
// 1 the first call id and the first connection id.
ConnectionManager::ConnectionManager(spi::ClientContext& clientContext, bool smartRouting)
    : protocolBytes_(makeProtocolBytes()),
      clientContext_(clientContext),
      socketInterceptor_(nullptr),
      inSelector_(*this),
      outSelector_(*this),
      live_(true),
      heartBeater_(clientContext),
      smartRouting_(smartRouting),
      ownerConnectionFuture_(clientContext),
      callIdCounter_(0),
      connectionIdCounter_(0),
      partialMessageBudget_(std::make_shared<protocol::PartialMessageBudget>(
          protocol::ClientMessageBuilder::kMaxPartialBytes)) {}

ConnectionManager::~ConnectionManager() {
  // The services this manager calls back may be gone already: stop the threads and let the connections go
  // without closing them through the services.
  live_ = false;
  // The flag goes down before the thread is stopped, so that a pass in progress ends at its next
  // look. After a completed shutdown() these steps find the thread pointers empty and do nothing
  // more.
  heartBeater_.shutdown();
  stopThread(heartBeatThread_);
  inSelector_.shutdown();
  outSelector_.shutdown();
  try {
    inSelector_.wakeUp();
    outSelector_.wakeUp();
  } catch (exception::IException&) {
    // The threads also end at their next time-out.
  }
  stopThread(inSelectorThread_);
  stopThread(outSelectorThread_);
  ownerConnectionFuture_.markAsClosed();
  connections_.clear();
  socketConnections_.clear();
}

// Returns false instead of throwing when a selector cannot start or a thread does not run. Both
// selectors must have started before their threads are created, because the threads begin to
// listen on them at once.
bool ConnectionManager::start() {
  socketInterceptor_ = clientContext_.getClientConfig().getSocketInterceptor();
  try {
    if (!inSelector_.start() || !outSelector_.start()) {
      return false;
    }
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->severe(std::string("ConnectionManager::start ") + e.what());
    return false;
  }
  inSelectorThread_.reset(new util::Thread("kv.inListener", IOSelector::staticListen, &inSelector_));
  outSelectorThread_.reset(new util::Thread("kv.outListener", IOSelector::staticListen, &outSelector_));
  heartBeatThread_.reset(new util::Thread("kv.heartbeater", HeartBeater::staticStart, &heartBeater_));
  // Without any one of them no reply would ever be read or written: the start fails (the thread logged why),
  // and the shut-down that follows stops those that run.
  return inSelectorThread_->isStarted() && outSelectorThread_->isStarted() && heartBeatThread_->isStarted();
}

// Cancels first and then joins, so the caller blocks until the thread has ended. The pointer is
// reset afterwards, which lets shutdown() and the destructor both call this for the same thread:
// the second call finds it empty and returns.
void ConnectionManager::stopThread(std::unique_ptr<util::Thread>& thread) {
  if (thread) {
    thread->cancel();
    thread->join();
    thread.reset();
  }
}

// Order matters here: the threads that use the connections are stopped first, and the connections
// are closed after that. A start that failed half-way can be cleaned up the same way, since
// stopThread() accepts a thread that was not created.
void ConnectionManager::shutdown() {
  // The exchange lets one caller through. A second caller returns immediately, possibly before the
  // first has finished, so its return does not mean that the threads have ended.
  if (!live_.compareAndSet(true, false)) {
    return;
  }
  ownerConnectionFuture_.shutdown();
  heartBeater_.shutdown();
  stopThread(heartBeatThread_);
  inSelector_.shutdown();
  outSelector_.shutdown();
  try {
    inSelector_.wakeUp();
    outSelector_.wakeUp();
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->finest(std::string("ConnectionManager::shutdown ") + e.what());
  }
  stopThread(inSelectorThread_);
  stopThread(outSelectorThread_);
  // No I/O thread runs any more: close what is left, so that every call still pending on it ends.
  std::vector<boost::shared_ptr<Connection> > remaining = connections_.clear();
  // The vector still shares ownership of the connections, so emptying the tables does not destroy
  // them before the loop has closed them.
  socketConnections_.clear();
  for (size_t i = 0; i < remaining.size(); ++i) {
    util::IOUtil::closeResource(remaining[i].get());
  }
  ownerConnectionFuture_.close();
}

// fetch_add returns the value before the addition, hence the + 1: the first call turns 0 into 1
// and returns 1. Relaxed order is enough, because the ids need to be distinct but publish no other
// data between threads.
int64_t ConnectionManager::getNextCallId() {
  return callIdCounter_.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Called again after steps that can take a while, since shutdown() may clear the flag between two
// statements of another thread. Passing the check therefore says nothing about the next step.
void ConnectionManager::checkLive() {
  if (!live_) {
    throw exception::KorvaneInstanceNotActiveException("client");
  }
}

// Tries the wanted member once and then up to tryCount members chosen by the load balancer. With
// tryCount 2 that is at most three attempts; with 0 an exception from the first attempt goes
// straight to the caller. The address is skipped without an error when the cluster service does
// not know it as a member.
boost::shared_ptr<Connection> ConnectionManager::getOrConnect(const Address& address, int tryCount) {
  checkLive();
  std::exception_ptr lastError;
  try {
    if (clientContext_.getClusterService().isMemberExists(address)) {
      checkLive();
      boost::shared_ptr<Connection> connection =
          smartRouting_ ? getOrConnectResolved(address) : getOwnerConnection();
      // A connection can be closed between its look-up and this test, so a dead one counts as a
      // failed attempt and the random choices follow.
      if (connection && connection->live) {
        return connection;
      }
    }
  } catch (exception::IException&) {
    // After a shut-down further attempts would fail as well, so the error is passed on at once
    // instead of being kept for later.
    if (tryCount < 1 || !live_) {
      throw;
    }
    lastError = std::current_exception();
  }
  // The counter rises for a missing or dead connection as well as for an exception, which bounds
  // the loop either way.
  for (int failures = 0; failures < tryCount; ++failures) {
    try {
      boost::shared_ptr<Connection> connection = getRandomConnection();
      if (connection && connection->live) {
        return connection;
      }
    } catch (exception::IException&) {
      if (!live_) {
        throw;
      }
      lastError = std::current_exception();
    }
  }
  // The latest exception tells more than the general message below. It may stem from an earlier
  // attempt, if later ones threw nothing but returned a dead connection.
  if (lastError) {
    std::rethrow_exception(lastError);
  }
  throw exception::IOException("ConnectionManager::getOrConnect",
                               "No live connection to " + addressText(address) + " or any other member");
}

// One attempt without a fallback: there is no membership test, and errors reach the caller
// unchanged. Without smart routing the address plays no part, because the traffic goes to the
// owner member.
boost::shared_ptr<Connection> ConnectionManager::getOrConnect(const Address& address) {
  checkLive();
  return smartRouting_ ? getOrConnectResolved(address) : getOwnerConnection();
}

boost::shared_ptr<Connection> ConnectionManager::getRandomConnection() {
  checkLive();
  const Address address = clientContext_.getClientConfig().getLoadBalancer()->next().getAddress();
  // The shut-down may have begun while the load balancer was choosing, so the state is looked at
  // again before a connection is made.
  checkLive();
  return smartRouting_ ? getOrConnectResolved(address) : getOwnerConnection();
}

boost::shared_ptr<Connection> ConnectionManager::getRandomConnection(int tryCount) {
  const Address address = clientContext_.getClientConfig().getLoadBalancer()->next().getAddress();
  return getOrConnect(address, tryCount);
}

// Chooses a connection for a call that is tried again. Smart routing tries to move away from the
// member used last; otherwise the owner member is the one choice, and a connection that already
// failed the call is renewed instead.
boost::shared_ptr<Connection> ConnectionManager::getRandomConnection(int tryCount,
                                                                     const std::string& lastTriedAddress,
                                                                     int retryWaitSeconds,
                                                                     bool listenerRegistration,
                                                                     const Connection* lastConnection) {
  if (smartRouting_) {
    LoadBalancer* loadBalancer = clientContext_.getClientConfig().getLoadBalancer();
    Address address = loadBalancer->next().getAddress();
    if (addressText(address) == lastTriedAddress) {
      // One more draw is made, not a search. With a single member both draws give the same
      // address, so the thread waits retryWaitSeconds and then tries that member again.
      address = loadBalancer->next().getAddress();
      if (addressText(address) == lastTriedAddress) {
        util::sleep(retryWaitSeconds);
      }
    }
    return getOrConnect(address, tryCount);
  }
  // Registrations made again go to a new owner member before the requests that would bring their events.
  const bool untilReady = !listenerRegistration;
  // lastConnection is compared as a pointer and not dereferenced here, so it may be null or refer
  // to a connection that has since been destroyed.
  boost::shared_ptr<Connection> connection = getOwnerConnection(untilReady);
  // Renewed only when it is the very connection the call last went on: one made since then carries other
  // calls, and closing it would also cost the owner connection.
  if (connection && connection.get() == lastConnection &&
      addressText(connection->getRemoteEndpoint()) == lastTriedAddress) {
    connection->close();
    connection = getOwnerConnection(untilReady);
  }
  return connection;
}

// Translates the address a member was dialled at into the one it reported, under which its
// connection is filed. If A was dialled and B reported, A gives B, while B or an unknown address
// gives itself. One step is followed, not a chain, and the result is a copy that stays valid after
// the lock is released.
Address ConnectionManager::resolveAlias(const Address& address) {
  util::LockGuard guard(aliasLock_);
  std::map<Address, Address, addressComparator>::const_iterator it = aliases_.find(address);
  return it == aliases_.end() ? address : it->second;
}

void ConnectionManager::rememberAlias(const Address& dialled, const Address& reported) {
  util::LockGuard guard(aliasLock_);
  // insert() leaves an existing entry of a map as it is, so the old alias has to go first for the
  // latest report to win.
  aliases_.erase(dialled);
  aliases_.insert(std::make_pair(dialled, reported));
}

// Makes sure that callers wanting the same member share one connection attempt. The first to
// arrive registers the attempt and dials on its own thread; the others join and wait for its
// outcome. The look-up before the lock spares the common case, a connection already filed, from
// contending for attemptsLock_.
boost::shared_ptr<Connection> ConnectionManager::getOrConnectResolved(const Address& address) {
  boost::shared_ptr<Connection> connection = connections_.get(resolveAlias(address));
  if (connection) {
    return connection;
  }
  Address key = address;
  boost::shared_ptr<ConnectionAttempt> attempt;
  bool making = false;
  {
    // Look-up and registration form one step under this lock; otherwise two threads could both
    // find nothing and both dial. aliasLock_ and the attempt's own mutex are taken inside it, so
    // code holding either of those must not ask for attemptsLock_.
    util::LockGuard guard(attemptsLock_);
    // An attempt that ended meanwhile filed its connection (and learnt its alias) before it left the map.
    key = resolveAlias(address);
    connection = connections_.get(key);
    if (connection) {
      return connection;
    }
    AttemptMap::iterator running = attempts_.find(key);
    if (running == attempts_.end() && !(key == address)) {
      // The alias was learnt by an attempt to the dialled address that is still filing its connection.
      running = attempts_.find(address);
    }
    if (running != attempts_.end()) {
      attempt = running->second;
      attempt->join();
    } else {
      attempt = boost::make_shared<ConnectionAttempt>(addressText(address));
      // Registered under the resolved key, which endAttempt() must be given again. From here on
      // the attempt has to end in succeed() or fail(), because the waiters wait without a time
      // limit.
      attempts_.insert(std::make_pair(key, attempt));
      making = true;
    }
  }
  if (!making) {
    // Waits after attemptsLock_ has been released, so that attempts to other members can start and
    // end meanwhile.
    return attempt->await();
  }
  try {
    connection = connectAndFile(address);
  } catch (...) {
    // Taken out of the map before the waiters are told, so that a caller arriving after a failure
    // starts a fresh attempt instead of joining one that has ended. Catching everything ensures
    // that waiters are released for other kinds of exception too, and the maker's own goes on
    // unchanged.
    endAttempt(key, attempt);
    attempt->fail(std::current_exception());
    throw;
  }
  endAttempt(key, attempt);
  attempt->succeed(connection);
  return connection;
}

void ConnectionManager::endAttempt(const Address& key, const boost::shared_ptr<ConnectionAttempt>& attempt) {
  util::LockGuard guard(attemptsLock_);
  AttemptMap::iterator it = attempts_.find(key);
  // Compares the attempt as well as the key, so that a different attempt registered under the same
  // key stays in place.
  if (it != attempts_.end() && it->second == attempt) {
    attempts_.erase(it);
  }
}

size_t ConnectionManager::attemptsInProgress() {
  util::LockGuard guard(attemptsLock_);
  return attempts_.size();
}

// Counts the callers that joined, not the one making the connection: an attempt that nobody else
// wants gives 0, the same as no attempt at all.
int ConnectionManager::joinedCallers(const Address& address) {
  boost::shared_ptr<ConnectionAttempt> attempt;
  {
    util::LockGuard guard(attemptsLock_);
    AttemptMap::iterator it = attempts_.find(resolveAlias(address));
    if (it == attempts_.end()) {
      return 0;
    }
    attempt = it->second;
  }
  // The shared pointer keeps the attempt alive after attemptsLock_ is released, even if its maker
  // removes it from the map at this moment.
  return attempt->joined();
}

// Dials, authenticates and files an ordinary connection, in that order, and leaves reading to the
// selector. It runs on the thread of the attempt's maker without attemptsLock_ held.
boost::shared_ptr<Connection> ConnectionManager::connectAndFile(const Address& address) {
  boost::shared_ptr<Connection> created(connectTo(address, false));
  // authenticate() has replaced the dialled address by the one in the member's reply, so the two
  // can differ from here on.
  const Address reported = created->getRemoteEndpoint();
  if (!(reported == address)) {
    std::ostringstream out;
    out << "The member reached at " << address << " reports its address as " << reported;
    util::ILogger::getLogger()->info(out.str());
    rememberAlias(address, reported);
  }
  // A reported address never displaces another connection filed under it; the new one is let go.
  boost::shared_ptr<Connection> filed = connections_.putIfAbsent(reported, created);
  // Another attempt, perhaps through a different address of the same member, has filed first. Its
  // connection is shared, and the new one goes when its last reference does.
  if (filed) {
    checkLive();
    return filed;
  }
  if (socketConnections_.putIfAbsent(created->getSocket().getSocketId(), created)) {
    util::ILogger::getLogger()->severe("ConnectionManager: a socket id is filed twice");
  }
  // Filed before this look: either the shut-down's emptying of the tables takes it, or it is closed here.
  if (!live_) {
    // Closed before checkLive() throws, so that no connection stays open which the caller does not
    // receive.
    util::IOUtil::closeResource(created.get());
    checkLive();
  }
  try {
    // Comes after both tables hold the connection, so that it can be looked up by address and by
    // socket id once the selector reads from it.
    created->getReadHandler().registerSocket();
  } catch (exception::IException& e) {
    // The registration stays queued and runs at the read selector's next pass.
    util::ILogger::getLogger()->warning(std::string("ConnectionManager::getOrConnectResolved ") + e.what());
  }
  return created;
}

// The owner connection serves here to name the member: the result comes from the table of filed
// connections, or is made for it, under the owner's address. untilReady is passed on to the wait
// for the owner.
boost::shared_ptr<Connection> ConnectionManager::getOwnerConnection(bool untilReady) {
  boost::shared_ptr<Connection> owner = ownerConnectionFuture_.getOrWaitForCreation(untilReady);
  return getOrConnectResolved(owner->getRemoteEndpoint());
}

std::vector<boost::shared_ptr<Connection> > ConnectionManager::getConnections() {
  return connections_.values();
}

// Does not dial. Returns null after a shut-down or when nothing is filed, and accepts the dialled
// address as well as the reported one.
boost::shared_ptr<Connection> ConnectionManager::getConnectionIfAvailable(const Address& address) {
  if (!live_) {
    return boost::shared_ptr<Connection>();
  }
  return connections_.get(resolveAlias(address));
}

boost::shared_ptr<Connection> ConnectionManager::getConnectionIfAvailable(int socketId) {
  if (!live_) {
    return boost::shared_ptr<Connection>();
  }
  return socketConnections_.get(socketId);
}

// Closes the connection without touching the tables; the entries are taken out in
// onConnectionClose().
void ConnectionManager::removeEndpoint(const Address& address) {
  if (!live_) {
    return;
  }
  boost::shared_ptr<Connection> connection = connections_.get(resolveAlias(address));
  if (connection) {
    connection->close();
  }
}

// Removes entries only if they hold this very connection. One that lost the race in
// connectAndFile() has the same endpoint as the filed one, and its closing must not take the
// winner out of the table. The owner connection, by contrast, is matched by address, so the end of
// an ordinary connection to the owner member affects it too.
void ConnectionManager::onConnectionClose(Connection& connection) {
  const Address endpoint = connection.getRemoteEndpoint();
  socketConnections_.removeIfSame(connection.getSocket().getSocketId(), &connection);
  connections_.removeIfSame(endpoint, &connection);
  ownerConnectionFuture_.closeIfAddressMatches(endpoint);
}

// With smart routing the silent connection itself is left open here, and the owner connection is
// given up if it leads to the same member. Without it the calls depend on the owner member, so
// both are closed.
void ConnectionManager::onDetectingUnresponsiveConnection(Connection& connection) {
  if (smartRouting_) {
    ownerConnectionFuture_.closeIfAddressMatches(connection.getRemoteEndpoint());
    return;
  }
  ownerConnectionFuture_.close();
  util::IOUtil::closeResource(&connection);
}

void ConnectionManager::onCloseOwnerConnection() { ownerConnectionFuture_.markAsClosed(); }

boost::shared_ptr<Connection> ConnectionManager::createOwnerConnection(const Address& address) {
  return ownerConnectionFuture_.createNew(address);
}

// Returns a connection that is already authenticated. Until then the unique_ptr is its owner, so
// an exception from a step on the way releases it.
std::unique_ptr<Connection> ConnectionManager::connectTo(const Address& address, bool isOwner) {
  // Members name the addresses the client dials; an allow-list keeps a member from sending it (and its
  // credentials) anywhere else.
  if (!clientContext_.getClientConfig().isAddressAllowed(address)) {
    throw exception::IOException("ConnectionManager::connectTo", "Connecting to " + addressText(address) +
                                                                     " is not allowed by the configuration");
  }
  std::unique_ptr<Connection> connection(
      new Connection(address, clientContext_, inSelector_, outSelector_, isOwner));
  // Last look before the network is used, so that a manager already shut down does not dial.
  checkLive();
  connection->connect(clientContext_.getClientConfig().getConnectionTimeout());
  // Runs between the connect and the first protocol bytes, so the interceptor sees the socket
  // before authentication data is sent on it.
  if (socketInterceptor_ != nullptr) {
    socketInterceptor_->onSocketConnected(connection->getSocket());
  }
  authenticate(connection.get());
  return connection;
}

void ConnectionManager::authenticate(Connection* connection) {
  ClientConfig& config = clientContext_.getClientConfig();
  serialization::pimpl::SerializationService& serializationService = clientContext_.getSerializationService();
  const uint8_t serializationVersion = serializationService.getVersion();
  std::unique_ptr<std::string> uuid;
  std::unique_ptr<std::string> ownerUuid;
  {
    // Another thread may be replacing the principal after authenticating an owner connection.
    // Copies made under the lock stay valid while the request is encoded; with no principal yet,
    // both ids are sent as null.
    util::LockGuard guard(principalLock_);
    if (ownerPrincipal_) {
      if (ownerPrincipal_->getUuid() != nullptr) {
        uuid.reset(new std::string(*ownerPrincipal_->getUuid()));
      }
      if (ownerPrincipal_->getOwnerUuid() != nullptr) {
        ownerUuid.reset(new std::string(*ownerPrincipal_->getOwnerUuid()));
      }
    }
  }
  Credentials* credentials = config.getCredentials();
  std::unique_ptr<protocol::ClientMessage> request;
  // Configured credentials select the custom codec; otherwise group name and password are sent.
  // The reply is decoded by the same test further down, and the two choices must stay in step.
  if (credentials != nullptr) {
    serialization::pimpl::Data data = serializationService.toData<Credentials>(credentials);
    request = protocol::codec::ClientAuthenticationCustomCodec::RequestParameters::encode(
        data, uuid.get(), ownerUuid.get(), connection->isOwnerConnection(), protocol::ClientTypes::CPP,
        serializationVersion);
  } else {
    // The password goes only into the frame: never into a log line or an exception text.
    config::GroupConfig& groupConfig = config.getGroupConfig();
    request = protocol::codec::ClientAuthenticationCodec::RequestParameters::encode(
        groupConfig.getName(), groupConfig.getPassword(), uuid.get(), ownerUuid.get(),
        connection->isOwnerConnection(), protocol::ClientTypes::CPP, serializationVersion);
  }
  // The protocol bytes go first, before the authentication request, which is the first message on
  // the connection.
  connection->init(protocolBytes_);
  request->setCorrelationId(getNextCallId());
  // A member that never answers must not hold this thread (and the callers that joined its attempt) for ever.
  const int timeout =
      config.getConnectionTimeout() > 0 ? config.getConnectionTimeout() : kDefaultConnectionTimeout;
  std::unique_ptr<protocol::ClientMessage> reply = connection->sendAndReceive(*request, timeout);
  // An error message has a different layout from an authentication response, so its type is tested
  // before either response codec decodes it.
  if (reply->getMessageType() == protocol::codec::ErrorCodec::TYPE) {
    protocol::codec::ErrorCodec error = protocol::codec::ErrorCodec::decode(*reply);
    throw exception::IException("ConnectionManager::authenticate",
                                "Authentication error message from server ! " + error.toString());
  }
  uint8_t status;
  std::unique_ptr<Address> address;
  std::unique_ptr<std::string> replyUuid;
  std::unique_ptr<std::string> replyOwnerUuid;
  if (credentials != nullptr) {
    protocol::codec::ClientAuthenticationCustomCodec::ResponseParameters result =
        protocol::codec::ClientAuthenticationCustomCodec::ResponseParameters::decode(*reply);
    status = result.status;
    address = std::move(result.address);
    replyUuid = std::move(result.uuid);
    replyOwnerUuid = std::move(result.ownerUuid);
  } else {
    protocol::codec::ClientAuthenticationCodec::ResponseParameters result =
        protocol::codec::ClientAuthenticationCodec::ResponseParameters::decode(*reply);
    status = result.status;
    address = std::move(result.address);
    replyUuid = std::move(result.uuid);
    replyOwnerUuid = std::move(result.ownerUuid);
  }
  switch (status) {
    case 0:
      processSuccessfulAuthenticationResult(connection, std::move(address), std::move(replyUuid),
                                            std::move(replyOwnerUuid));
      return;
    case 1:
      throw exception::AuthenticationException("ConnectionManager::authenticate", "Invalid credentials!");
    case 2: {
      // The text needs at most 87 characters: 83 fixed, up to 3 digits for an 8-bit version and
      // the terminator. A longer text needs a larger buffer.
      char message[100];
      util::snprintf(message, sizeof(message),
                     "Serialization version does not match the server side. client serailization version:%d",
                     static_cast<int>(serializationVersion));
      throw exception::AuthenticationException("ConnectionManager::authenticate", message);
    }
    default: {
      char message[70];
      util::snprintf(message, sizeof(message), "Authentication status code not supported. status:%d",
                     static_cast<int>(status));
      throw exception::AuthenticationException("ConnectionManager::authenticate", message);
    }
  }
}

void ConnectionManager::processSuccessfulAuthenticationResult(Connection* connection,
                                                              std::unique_ptr<Address> address,
                                                              std::unique_ptr<std::string> uuid,
                                                              std::unique_ptr<std::string> ownerUuid) {
  if (!address) {
    // The connection could not be filed without the member's address.
    throw exception::AuthenticationException("ConnectionManager::authenticate",
                                             "Authentication reply carries no member address");
  }
  // connectAndFile() reads this endpoint back as the key for filing, and onConnectionClose() uses
  // it to find the entry again.
  connection->setRemoteEndpoint(*address);
  int32_t connectionId;
  {
    util::LockGuard guard(connectionIdLock_);
    connectionId = ++connectionIdCounter_;
  }
  connection->setConnectionId(connectionId);
  std::ostringstream out;
  out << "Connected and authenticated by " << *address << ". Connection id:" << connectionId
      << " , socket id:" << connection->getSocket().getSocketId()
      << (connection->isOwnerConnection() ? " as owner connection." : ".");
  util::ILogger::getLogger()->info(out.str());
  if (connection->isOwnerConnection()) {
    std::unique_ptr<protocol::Principal> principal(
        new protocol::Principal(std::move(uuid), std::move(ownerUuid)));
    util::LockGuard guard(principalLock_);
    // Later authentications send the new ids. The old principal ends up in the local pointer,
    // which was declared before the guard and so is destroyed after the lock is released.
    ownerPrincipal_.swap(principal);
  } else {
    // An ordinary connection is served by the selectors from now on, and one slow socket must not
    // block the others. The blocking exchange of the authentication is over by this point.
    connection->getSocket().setBlocking(false);
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
