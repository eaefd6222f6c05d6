// The invocation service's sending half: choosing connections, filing calls and writing them; start and
// shut-down.
#include "korvane/client/spi/InvocationService.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/connection/HeartBeater.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/PartitionService.h"
#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {

// The ping request; written even on a connection that does not heart-beat.
const uint16_t kPingMessageType = 15;
// How long a refused call waits before it is sent elsewhere.
const int64_t kRefusedCallWaitMillis = 100;

// Outer limits of the properties: a larger value would keep a caller waiting in one slice, resending or
// sleeping on the executor (in front of every later resend) for days.
const int kMaxRetryCount = 100;
const int kMaxRetryWaitSeconds = 60;

}  // namespace

// Settings are read once, here, so later changes to the configuration or properties do not reach
// this service. It starts out closed, and calls fail until start() has opened it.
InvocationService::InvocationService(ClientContext& clientContext)
    : clientContext_(clientContext),
      redoOperation_(clientContext.getClientConfig().isRedoOperation()),
      heartbeatTimeout_(clientContext.getClientProperties().getHeartbeatTimeout().getIntegerInRange(
          ClientProperties::PROP_HEARTBEAT_TIMEOUT_DEFAULT, connection::HeartBeater::kMinSeconds,
          connection::HeartBeater::kMaxSeconds)),
      retryWaitTime_(clientContext.getClientProperties().getRetryWaitTime().getIntegerInRange(
          ClientProperties::PROP_REQUEST_RETRY_WAIT_TIME_DEFAULT, 1, kMaxRetryWaitSeconds)),
      retryCount_(clientContext.getClientProperties().getRetryCount().getIntegerInRange(
          ClientProperties::PROP_REQUEST_RETRY_COUNT_DEFAULT, 1, kMaxRetryCount)),
      isOpen_(false),
      executor_(impl::ClientExecutor::kThreadName) {}

InvocationService::~InvocationService() {
  // Stopped before the sweep, so that no task is left to file another call after it.
  executor_.shutdown();
  failAllFiled();
}

bool InvocationService::start() {
  // Only the change from closed to open goes on, so a second start of an open service returns
  // false and leaves the executor alone.
  if (!isOpen_.compareAndSet(false, true)) {
    return false;
  }
  // Without its executor no resend or re-registration would run: the client's start fails.
  return executor_.start();
}

void InvocationService::shutdown() {
  // Closed before the first sweep: registerCall looks at the flag again after filing, so a call
  // filed behind the sweep is noticed there. A repeated shut-down returns here.
  if (!isOpen_.compareAndSet(true, false)) {
    return;
  }
  // Wake every waiting caller first; work still on the executor then fails fast (the service is closed)
  // and whatever it filed meanwhile is failed by the second sweep.
  failAllFiled();
  executor_.shutdown();
  failAllFiled();
}

bool InvocationService::isRedoOperation() const { return redoOperation_; }

int InvocationService::getRetryWaitTime() const { return retryWaitTime_; }

int InvocationService::getRetryCount() const { return retryCount_; }

int InvocationService::getHeartbeatTimeout() const { return heartbeatTimeout_; }

connection::CallFuture InvocationService::invokeOnRandomTarget(
    std::unique_ptr<protocol::ClientMessage> request) {
  return invokeOnRandomTarget(std::move(request), nullptr);
}

connection::CallFuture InvocationService::invokeOnRandomTarget(
    std::unique_ptr<protocol::ClientMessage> request, client::impl::BaseEventHandler* handler) {
  // Takes ownership of the raw pointer at once, so the handler is freed if getting a connection
  // throws.
  std::unique_ptr<client::impl::BaseEventHandler> eventHandler(handler);
  boost::shared_ptr<connection::Connection> connection =
      clientContext_.getConnectionManager().getRandomConnection(retryCount_);
  // The partition id -1 marks a request that is not bound to a partition.
  return doSend(std::move(request), std::move(eventHandler), connection, -1);
}

connection::CallFuture InvocationService::invokeOnPartitionOwner(
    std::unique_ptr<protocol::ClientMessage> request, int partitionId) {
  return invokeOnPartitionOwner(std::move(request), nullptr, partitionId);
}

connection::CallFuture InvocationService::invokeOnPartitionOwner(
    std::unique_ptr<protocol::ClientMessage> request, client::impl::BaseEventHandler* handler,
    int partitionId) {
  std::unique_ptr<client::impl::BaseEventHandler> eventHandler(handler);
  boost::shared_ptr<Address> owner = clientContext_.getPartitionService().getPartitionOwner(partitionId);
  if (!owner) {
    // With no known owner the request goes to a random member, and that path sets its partition id
    // to -1. The handler is released because the called method takes ownership of the raw pointer
    // again.
    return invokeOnRandomTarget(std::move(request), eventHandler.release());
  }
  boost::shared_ptr<connection::Connection> connection =
      clientContext_.getConnectionManager().getOrConnect(*owner, retryCount_);
  return doSend(std::move(request), std::move(eventHandler), connection, partitionId);
}

connection::CallFuture InvocationService::invokeOnTarget(std::unique_ptr<protocol::ClientMessage> request,
                                                         const Address& target) {
  return invokeOnTarget(std::move(request), nullptr, target);
}

connection::CallFuture InvocationService::invokeOnTarget(std::unique_ptr<protocol::ClientMessage> request,
                                                         client::impl::BaseEventHandler* handler,
                                                         const Address& target) {
  std::unique_ptr<client::impl::BaseEventHandler> eventHandler(handler);
  boost::shared_ptr<connection::Connection> connection =
      clientContext_.getConnectionManager().getOrConnect(target, retryCount_);
  return doSend(std::move(request), std::move(eventHandler), connection, -1);
}

connection::CallFuture InvocationService::invokeOnConnection(
    std::unique_ptr<protocol::ClientMessage> request, boost::shared_ptr<connection::Connection> connection) {
  return doSend(std::move(request), std::unique_ptr<client::impl::BaseEventHandler>(), connection, -1);
}

// Common end of the invokeOn methods: it wraps the request and handler in a promise, files and
// sends it, and returns a future on it. If the service is closed the future is still returned; its
// promise has been failed and its connection is null.
connection::CallFuture InvocationService::doSend(std::unique_ptr<protocol::ClientMessage> request,
                                                 std::unique_ptr<client::impl::BaseEventHandler> eventHandler,
                                                 boost::shared_ptr<connection::Connection> connection,
                                                 int partitionId) {
  // Must come before setRequest, which is given the request by move and leaves this pointer null.
  request->setPartitionId(partitionId);
  boost::shared_ptr<connection::CallPromise> promise = boost::make_shared<connection::CallPromise>();
  promise->setRequest(std::move(request));
  promise->setEventHandler(std::move(eventHandler));
  boost::shared_ptr<connection::Connection> sentOn = registerAndEnqueue(connection, promise);
  return connection::CallFuture(promise, sentOn, heartbeatTimeout_, this);
}

// Sends once and deals with a refusal, by resending on this thread or by handing the resend to the
// executor. The result is null when the service is closed, and otherwise the connection to watch
// for now.
boost::shared_ptr<connection::Connection> InvocationService::registerAndEnqueue(
    boost::shared_ptr<connection::Connection>& connection,
    boost::shared_ptr<connection::CallPromise> promise) {
  switch (enqueueOnce(connection, promise)) {
    case kSent:
      return connection;
    case kClosed:
      return boost::shared_ptr<connection::Connection>();
    case kRefused:
      break;
  }
  const std::string target = util::IOUtil::to_string(connection->getRemoteEndpoint());
  if (impl::ClientExecutor::isNoWaitThread()) {
    // A ping of the heartbeat thread, or a request sent from an event handler: wait and resend elsewhere.
    boost::shared_ptr<connection::CallPromise> refused = promise;
    // The task holds the promise and the target's text but not the connection. It uses this
    // service through a plain pointer, which is why the destructor shuts the executor down first.
    const bool handedOver = executor_.schedule(kRefusedCallWaitMillis, [this, refused, target]() {
      try {
        resend(refused, target);
      } catch (util::ThreadCancelled&) {
        // A cancelled resend would leave the promise with nobody to complete it, so it is failed
        // first; the cancellation is then passed on to end the thread.
        failNotOpen(refused, "InvocationService::registerAndEnqueue",
                    "Invocation service is not open. Can not process the request.");
        throw;
      }
    });
    // The executor did not take the task, so nothing else would ever complete the promise.
    if (!handedOver) {
      failNotOpen(promise, "InvocationService::registerAndEnqueue",
                  "Invocation service is not open. Can not process the request.");
      return boost::shared_ptr<connection::Connection>();
    }
    // The refusing connection is returned although the call is not filed on it any more, because
    // the resend is still to come.
    return connection;
  }
  // This thread may block, so it waits here and the caller gets the connection that the resend
  // ended up with.
  util::sleepmillis(kRefusedCallWaitMillis);
  return resend(promise, target);
}

// One attempt on one connection. kSent means that the call is filed or that a clean-up has taken
// it over, kClosed that the promise has been failed, and kRefused that the call is in no table and
// can be filed again under a new id.
InvocationService::SendOutcome InvocationService::enqueueOnce(
    const boost::shared_ptr<connection::Connection>& connection,
    const boost::shared_ptr<connection::CallPromise>& promise) {
  // The call is filed before it is written, so that a fast reply finds its promise. When the
  // service is already closed, registerCall is not run and no new call id is used up.
  if (!isOpen_ || !registerCall(connection, promise)) {
    util::ILogger* logger = util::ILogger::getLogger();
    if (logger->isEnabled(util::INFO)) {
      char buffer[200];
      util::snprintf(
          buffer, sizeof(buffer),
          "[InvocationService::registerAndEnqueue] InvocationService is shutdown. Did not register the "
          "promise for message correlation id:%lld",
          static_cast<long long>(currentCallId(promise)));
      logger->info(buffer);
    }
    failNotOpen(promise, "InvocationService::registerAndEnqueue",
                "Invocation service is not open. Can not process the request.");
    return kClosed;
  }
  protocol::ClientMessage& request = *promise->getRequest();
  // Kept in a local, so that the removal below uses the id filed in this attempt.
  const int64_t callId = currentCallId(promise);
  if (isAllowedToSentRequest(*connection, request)) {
    try {
      connection->write(promise);
    } catch (exception::IException& e) {
      // The request stays queued and goes out at the write selector's next pass; the call stays filed.
      util::ILogger::getLogger()->warning(std::string("[InvocationService::registerAndEnqueue] ") + e.what());
    }
    return kSent;
  }
  // Removing the entry decides who carries on with the call: whoever gets the promise back from
  // the table owns it. Going on without that would let two parties resend or fail the same call.
  if (deRegisterCall(connection->getConnectionId(), callId) != promise) {
    // The connection is being cleaned up meanwhile, and its clean-up now owns the call.
    return kSent;
  }
  // A registration is filed in a second table as well and must leave both, or a stale entry would
  // stay under the old id.
  if (promise->getEventHandler() != nullptr) {
    unfileEventHandler(promise, callId);
  }
  return kRefused;
}

bool InvocationService::registerCall(const boost::shared_ptr<connection::Connection>& connection,
                                     boost::shared_ptr<connection::CallPromise> promise) {
  // A call gets a new id whenever it is filed, so a resend does not share an id with its earlier
  // attempt.
  const int64_t callId = clientContext_.getConnectionManager().getNextCallId();
  {
    // currentCallId reads the id under this same lock, possibly on another thread.
    util::LockGuard guard(promise->getRequestLock());
    promise->getRequest()->setCorrelationId(callId);
  }
  // Set before the promise goes into the table, so whoever finds it there also finds its
  // connection.
  promise->setConnection(connection);
  boost::shared_ptr<CallMap> calls = getCallPromiseMap(connection->getConnectionId());
  boost::shared_ptr<connection::CallPromise> displaced = calls->put(callId, promise);
  // The displaced call can no longer be reached by its id, so it is failed here to keep its caller
  // from waiting for a reply that cannot be matched.
  if (displaced && displaced != promise) {
    util::ILogger::getLogger()->severe(
        "[InvocationService::registerCall] The call id map already contains the promise for call id:" +
        util::IOUtil::to_string(callId) + ". This is unexpected!!!");
    displaced->setException(std::unique_ptr<exception::IException>(new exception::IllegalStateException(
        "InvocationService::registerCall", "The call was displaced by another call with the same id.")));
  }
  if (promise->getEventHandler() != nullptr) {
    registerEventHandler(callId, *connection, promise);
  }
  // Closes the gap between the caller's check and the filing. If shut-down swept before the put,
  // the closed flag is seen here and the call is taken back; if it sweeps after, the remove finds
  // nothing and the sweep fails the promise, so true is returned.
  if (!isOpen_) {
    // Shut-down may already have swept the tables; take the call back unless the sweep owns it.
    if (calls->remove(callId) == promise) {
      unfileEventHandler(promise, callId);
      return false;
    }
  }
  return true;
}

void InvocationService::registerEventHandler(int64_t callId, connection::Connection& connection,
                                             boost::shared_ptr<connection::CallPromise> promise) {
  getEventHandlerPromiseMap(connection)->put(callId, promise);
}

bool InvocationService::isAllowedToSentRequest(connection::Connection& connection,
                                               const protocol::ClientMessage& request) {
  util::ILogger* logger = util::ILogger::getLogger();
  // Checked first, so that even a ping is refused on a closed connection.
  if (!connection.live) {
    if (logger->isFinestEnabled()) {
      logger->finest(" Connection(" + util::IOUtil::to_string(connection.getRemoteEndpoint()) +
                     ") is closed, won't write packet with callId : " +
                     util::IOUtil::to_string(request.getCorrelationId()));
    }
    return false;
  }
  // A connection that has stopped heart-beating still gets pings, as only an answer to one can
  // show that it works again.
  if (connection.isHeartBeating() || request.getMessageType() == kPingMessageType) {
    return true;
  }
  if (logger->isFinestEnabled()) {
    logger->finest(" Connection(" + util::IOUtil::to_string(connection.getRemoteEndpoint()) +
                   ") is not heart-beating, won't write packet with callId : " +
                   util::IOUtil::to_string(request.getCorrelationId()));
  }
  return false;
}

boost::shared_ptr<connection::CallPromise> InvocationService::deRegisterCall(int connectionId,
                                                                             int64_t callId) {
  // The table is created when the connection has none, so an unknown connection id gives a null
  // promise and not a null table.
  return getCallPromiseMap(connectionId)->remove(callId);
}

// For callers that do not know the connection: looks through the tables and stops at the first one
// holding the id. Null means that the call is not filed.
boost::shared_ptr<connection::CallPromise> InvocationService::deRegisterCall(int64_t callId) {
  for (const boost::shared_ptr<CallMap>& calls : callPromises_.values()) {
    boost::shared_ptr<connection::CallPromise> removed = calls->remove(callId);
    if (removed) {
      return removed;
    }
  }
  return boost::shared_ptr<connection::CallPromise>();
}

boost::shared_ptr<InvocationService::CallMap> InvocationService::getCallPromiseMap(int connectionId) {
  return callPromises_.getOrPutIfAbsent(connectionId);
}

boost::shared_ptr<InvocationService::CallMap> InvocationService::getEventHandlerPromiseMap(
    connection::Connection& connection) {
  return eventHandlerPromises_.getOrPutIfAbsent(connection.getConnectionId());
}

void InvocationService::removeCall(const boost::shared_ptr<connection::CallPromise>& promise) {
  const int64_t callId = currentCallId(promise);
  for (const boost::shared_ptr<CallMap>& calls : callPromises_.values()) {
    // Compared by promise and not just by id, so that another call filed under the same id stays
    // where it is.
    if (calls->get(callId) == promise) {
      calls->remove(callId);
    }
  }
  unfileEventHandler(promise, callId);
}

// Searches the handler tables of the various connections, since the caller gives no connection; an
// entry under the same id that belongs to another promise is left alone.
void InvocationService::unfileEventHandler(const boost::shared_ptr<connection::CallPromise>& promise,
                                           int64_t callId) {
  for (const boost::shared_ptr<CallMap>& handlers : eventHandlerPromises_.values()) {
    if (handlers->get(callId) == promise) {
      handlers->remove(callId);
    }
  }
}

// Empties both sets of tables and fails the calls still waiting. A registration can be in both;
// once failed in the first loop it counts as completed and the second loop passes over it.
void InvocationService::failAllFiled() {
  for (const boost::shared_ptr<CallMap>& calls : callPromises_.values()) {
    for (const CallMap::Entry& entry : calls->clear()) {
      // A recorded listener registration being made again may still hold its first, completed outcome.
      if (!entry.second->isCompleted()) {
        failNotOpen(entry.second, "InvocationService::shutdown", "Invocation service is not open.");
      }
    }
  }
  for (const boost::shared_ptr<CallMap>& handlers : eventHandlerPromises_.values()) {
    for (const CallMap::Entry& entry : handlers->clear()) {
      // A registration still waiting for its first reply has a caller; recorded ones have none.
      if (!entry.second->isCompleted()) {
        failNotOpen(entry.second, "InvocationService::shutdown", "Invocation service is not open.");
      }
    }
  }
}

int64_t InvocationService::currentCallId(const boost::shared_ptr<connection::CallPromise>& promise) {
  util::LockGuard guard(promise->getRequestLock());
  protocol::ClientMessage* request = promise->getRequest();
  // A promise without a request gives -1.
  return request != nullptr ? request->getCorrelationId() : -1;
}

void InvocationService::failNotOpen(const boost::shared_ptr<connection::CallPromise>& promise,
                                    const std::string& source, const std::string& message) {
  completeExceptionally(
      promise, std::unique_ptr<exception::IException>(new exception::IllegalStateException(source, message)));
}

// A plain call simply takes the exception. For a registration the listener service is told first,
// and if the promise already has an outcome the new exception is dropped.
void InvocationService::completeExceptionally(const boost::shared_ptr<connection::CallPromise>& promise,
                                              std::unique_ptr<exception::IException> exception) {
  if (promise->getEventHandler() != nullptr) {
    // However a registration's send ends, requests waiting for it need not wait any longer. Only while open:
    // the listener service, built after this one, is gone when the destructor fails what is left.
    if (isOpen_) {
      clientContext_.getServerListenerService().onRegistrationFailed(promise);
    }
    // Its completed generation holds the outcome its caller takes (or took): nobody waits for a second one.
    if (promise->isCompleted()) {
      return;
    }
  }
  promise->setException(std::move(exception));
}

impl::ClientExecutor& InvocationService::getExecutor() { return executor_; }

void InvocationService::runOffIoThread(const impl::ClientExecutor::Task& task) {
  // On a thread that must not block, the task goes to the executor. If the executor does not
  // accept it, or the thread may block, it runs right here, so it is not lost, but a caller must
  // be ready for either case and hold no lock that the task needs.
  if (impl::ClientExecutor::isNoWaitThread() && executor_.execute(task)) {
    return;
  }
  task();
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
