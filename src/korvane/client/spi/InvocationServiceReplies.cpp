// The invocation service's receiving and repairing half: replies and events, resends, and the clean-up of
// a closed connection.
#include "korvane/client/spi/InvocationService.h"

#include <memory>
#include <utility>
#include <vector>

#include "korvane/client/Address.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/Thread.h"
#include "korvane/util/UserCode.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {

// A reply of this type is turned into an exception by completeFromReply; a reply of another type
// is taken as a result or a registration reply.
const uint16_t kErrorMessageType = 109;
const char* const kNotOpenMessage = "Invocation service is not open.";

// Gives null both for a promise without a handler and for one whose handler is of another class,
// so a null here does not mean that the call has no event handler. resend() keeps the two cases
// apart for that reason.
impl::listener::ListenerEventHandler* listenerHandlerOf(const connection::CallPromise& promise) {
  client::impl::BaseEventHandler* handler = promise.getEventHandler();
  return handler != nullptr ? dynamic_cast<impl::listener::ListenerEventHandler*>(handler) : nullptr;
}

}  // namespace

// Takes over the message and splits on the event flag. An event leaves its promise filed, because
// the same correlation id can bring more events. A reply first takes the promise out of the
// connection's calls, so that a late second reply, or a resend that looks there, finds nothing to
// act on.
void InvocationService::handleMessage(connection::Connection& connection,
                                      std::unique_ptr<protocol::ClientMessage> message) {
  const int64_t callId = message->getCorrelationId();
  if (message->isFlagSet(protocol::ClientMessage::FLAG_EVENT)) {
    boost::shared_ptr<connection::CallPromise> promise = getEventHandlerPromise(connection, callId);
    client::impl::BaseEventHandler* handler = promise ? promise->getEventHandler() : nullptr;
    // An event can arrive after its handler was unfiled, by a removal or a resend, and is then
    // dropped without a log line.
    if (handler == nullptr) {
      return;
    }
    // A failing listener loses its own event only: the messages after it in the buffer must still go on.
    util::callUserCodeOrWarn(
        "InvocationService::handleMessage", [&] { handler->handle(std::move(message)); },
        [] { return "[InvocationService::handleMessage] The event handler failed: "; });
    return;
  }

  boost::shared_ptr<connection::CallPromise> promise = deRegisterCall(connection.getConnectionId(), callId);
  if (!promise) {
    util::ILogger* logger = util::ILogger::getLogger();
    // A missing promise is an expected outcome after a resend or clean-up, so it is logged at the
    // finest level, and only while the connection is live.
    if (connection.live && logger->isFinestEnabled()) {
      logger->finest("[InvocationService::handleMessage] Could not find the promise for correlation id:" +
                     util::IOUtil::to_string(callId) + ". It may have been re-sent.");
    }
    return;
  }

  // The call is out of every table now: whatever goes wrong below must still complete it, or nothing
  // ever will (no resend, no clean-up, not even shut-down).
  try {
    completeFromReply(connection, promise, std::move(message));
  } catch (exception::IException& e) {
    failUnreadable(promise, e.getSource(), e.getMessage());
  } catch (std::exception& e) {
    failUnreadable(promise, "InvocationService::handleMessage", e.what());
  }
}

// Last resort for a reply whose handling threw. The promise may already have been completed before
// the throw, and then that outcome stands. Otherwise the caller gets an IOException carrying the
// fault's text; it goes straight to the promise, so it is not weighed by isRetryableError and
// leads to no resend.
void InvocationService::failUnreadable(const boost::shared_ptr<connection::CallPromise>& promise,
                                       const std::string& source, const std::string& fault) {
  if (promise->isCompleted()) {
    return;
  }
  completeExceptionally(promise,
                        std::unique_ptr<exception::IException>(new exception::IOException(source, fault)));
}

// Expects a promise that is already out of the call table. The error check comes before the
// listener check, so a refused registration takes the same retry-or-fail path as an ordinary call,
// and the listener service sees only replies that are not errors.
void InvocationService::completeFromReply(connection::Connection& connection,
                                          const boost::shared_ptr<connection::CallPromise>& promise,
                                          std::unique_ptr<protocol::ClientMessage> message) {
  if (message->getMessageType() == kErrorMessageType) {
    std::unique_ptr<exception::IException> exception = exceptionFactory_.createException(*message);
    if (!isRetryableError(*exception)) {
      // A deterministic failure is the caller's answer; sending it elsewhere would only repeat it.
      completeExceptionally(promise, std::move(exception));
      return;
    }
    // The address is copied into a string now because the task below runs later and must not use
    // the connection reference, which is good only for this call.
    const std::string target = util::IOUtil::to_string(connection.getRemoteEndpoint());
    // std::function needs a copyable task; the exception itself keeps its class.
    std::shared_ptr<std::unique_ptr<exception::IException> > holder =
        std::make_shared<std::unique_ptr<exception::IException> >(std::move(exception));
    // resend() may sleep and wait for another connection, so it is handed over instead of holding
    // up the thread that reads replies.
    runOffIoThread([this, holder, promise, target]() {
      try {
        tryResendOwned(std::move(*holder), promise, target);
      } catch (util::ThreadCancelled&) {
        // The promise is in no table at this point, so a cancelled thread has to complete it here
        // before the cancellation travels on; otherwise its caller would wait for good.
        failNotOpen(promise, "InvocationService::resend", kNotOpenMessage);
        throw;
      }
    });
    return;
  }

  if (listenerHandlerOf(*promise) != nullptr) {
    // Registration replies go to the listener service: the waiting caller, or the registration's record.
    clientContext_.getServerListenerService().onRegistrationReply(promise, std::move(message), connection);
    return;
  }
  promise->setResponse(std::move(message));
}

// Entry for a caller that gives up on a connection while the call is still filed there. Unlike the
// path from completeFromReply, it must first win the promise from the table, and it returns
// without touching the exception's outcome when it does not.
void InvocationService::tryResend(std::unique_ptr<exception::IException> exception,
                                  boost::shared_ptr<connection::CallPromise> promise,
                                  connection::Connection& connection) {
  // Only the party that takes the call out of the table may act on it; a reply or another resend may have
  // taken it meanwhile. Only the silent connection's table is looked at: a call resent meanwhile waits on
  // another connection, and must not be taken away from it.
  const int64_t callId = currentCallId(promise);
  boost::shared_ptr<CallMap> calls = getCallPromiseMap(connection.getConnectionId());
  // The get() keeps a different promise under this id from being removed by mistake. The
  // comparison on remove() then settles a race: of two threads that both saw the promise, the one
  // that gets it back goes on and the other returns.
  if (calls->get(callId) != promise || calls->remove(callId) != promise) {
    return;
  }
  const std::string target = util::IOUtil::to_string(connection.getRemoteEndpoint());
  std::shared_ptr<std::unique_ptr<exception::IException> > holder =
      std::make_shared<std::unique_ptr<exception::IException> >(std::move(exception));
  runOffIoThread([this, holder, promise, target]() {
    try {
      tryResendOwned(std::move(*holder), promise, target);
    } catch (util::ThreadCancelled&) {
      failNotOpen(promise, "InvocationService::resend", kNotOpenMessage);
      throw;
    }
  });
}

// Precondition: the promise has been taken out of its call table, so this thread alone decides its
// fate. isRetryableError judged the error; this judges the request. One that is not retryable is
// repeated only when redoOperation_ is set, and otherwise the caller receives the original
// exception, as it also does once the service is closed.
void InvocationService::tryResendOwned(std::unique_ptr<exception::IException> exception,
                                       boost::shared_ptr<connection::CallPromise> promise,
                                       const std::string& target) {
  if (isOpen_ && (promise->getRequest()->isRetryable() || redoOperation_)) {
    resend(promise, target);
    return;
  }
  completeExceptionally(promise, std::move(exception));
}

// The casts also match subclasses, so a new exception class derived from one listed here becomes
// retryable without a change to this list. For a class that is not covered, completeFromReply
// hands the error to the caller as the final answer.
bool InvocationService::isRetryableError(const exception::IException& e) {
  return dynamic_cast<const exception::IOException*>(&e) != nullptr ||
         dynamic_cast<const exception::SocketException*>(&e) != nullptr ||
         dynamic_cast<const exception::TargetNotMemberException*>(&e) != nullptr ||
         dynamic_cast<const exception::WrongTargetException*>(&e) != nullptr ||
         dynamic_cast<const exception::PartitionMigratingException*>(&e) != nullptr ||
         dynamic_cast<const exception::TargetDisconnectedException*>(&e) != nullptr ||
         dynamic_cast<const exception::MemberLeftException*>(&e) != nullptr ||
         dynamic_cast<const exception::CallerNotMemberException*>(&e) != nullptr ||
         dynamic_cast<const exception::RetryableKorvaneException*>(&e) != nullptr ||
         dynamic_cast<const exception::RetryableIOException*>(&e) != nullptr ||
         dynamic_cast<const exception::KorvaneInstanceNotActiveException*>(&e) != nullptr;
}

// Sends the call again until a connection accepts it, and returns that connection. An empty result
// means that the loop ended without a send to report; it does not prove that the promise was
// completed, since a cancelled listener also ends here. Must run where blocking is allowed.
boost::shared_ptr<connection::Connection> InvocationService::resend(
    boost::shared_ptr<connection::CallPromise> promise, const std::string& target) {
  const boost::shared_ptr<connection::Connection> none;
  // True for a handler of any class, whereas the pointer below is set only for a
  // ListenerEventHandler. Filing depends on the first, cancellation and recording on the second.
  const bool isListener = promise->getEventHandler() != nullptr;
  impl::listener::ListenerEventHandler* listener = listenerHandlerOf(*promise);
  std::string lastTarget = target;
  // Iterative, so that a large retry count cannot exhaust the stack through repeated refusals.
  while (true) {
    // Tested on every pass, because the service can close during the pause or the search for a
    // connection.
    if (!isOpen_) {
      failNotOpen(promise, "InvocationService::registerAndEnqueue",
                  "Invocation service is not open. Can not process the request.");
      return none;
    }
    if (listener != nullptr && listener->isCancelled()) {
      // Removed, or failed for its caller, meanwhile: never made again.
      return none;
    }
    if (!promise->resetFuture()) {
      if (!isListener) {
        return none;
      }
      // A recorded registration's first outcome was taken long ago: this send gets a generation of its
      // own. Before it is recorded the outcome still waits for its caller, and this send only feeds the
      // registration's record (its failures complete nothing).
      if (listener == nullptr || listener->isRecorded()) {
        promise->forceResetFuture();
      }
    }
    // Counted before the send, and the limit is inclusive. With retryCount_ at 2, counts 1 and 2
    // may still send, while count 3 completes the promise with an exception.
    const int32_t resendCount = promise->incrementAndGetResendCount();
    // Must be read before enqueueOnce, after which the promise carries a new id. The old one is
    // needed to unfile the handler and for the log line.
    const int64_t oldId = currentCallId(promise);
    if (isListener) {
      unfileEventHandler(promise, oldId);
    }
    // A request bound to its connection (a transaction's) must not go anywhere else.
    if (resendCount > retryCount_ || promise->getRequest()->isBindToSingleConnection()) {
      completeExceptionally(promise, std::unique_ptr<exception::IException>(
                                         new exception::KorvaneInstanceNotActiveException(lastTarget)));
      return none;
    }
    boost::shared_ptr<connection::Connection> connection;
    // Held as a shared pointer so that the raw pointer passed below stays valid for the whole
    // search, even if the promise moves to another connection.
    const boost::shared_ptr<connection::Connection> lastConnection = promise->getConnection();
    try {
      connection = clientContext_.getConnectionManager().getRandomConnection(
          retryCount_, lastTarget, retryWaitTime_, isListener, lastConnection.get());
    } catch (exception::IException&) {
      // The reason the search failed is not passed on; the caller learns which target was last
      // tried.
      completeExceptionally(promise, std::unique_ptr<exception::IException>(
                                         new exception::KorvaneInstanceNotActiveException(lastTarget)));
      return none;
    }
    switch (enqueueOnce(connection, promise)) {
      case kClosed:
        return none;
      case kSent: {
        if (listener != nullptr && listener->isCancelled()) {
          // Removed while this send was made: no event may reach it, but its reply is still read, so that
          // the member-side id it brings is removed as well.
          unfileEventHandler(promise, currentCallId(promise));
          return none;
        }
        util::ILogger* logger = util::ILogger::getLogger();
        if (logger->isEnabled(util::INFO)) {
          const Address& endpoint = connection->getRemoteEndpoint();
          char buffer[300];
          util::snprintf(
              buffer, sizeof(buffer),
              "[InvocationService::resend] Re-sending the request with id %lld originally destined for "
              "%s to server [%s:%d] using the new correlation id %lld",
              static_cast<long long>(oldId), lastTarget.c_str(), endpoint.getHost().c_str(),
              static_cast<int>(endpoint.getPort()), static_cast<long long>(currentCallId(promise)));
          logger->info(buffer);
        }
        return connection;
      }
      case kRefused:
        // Leaves the switch, not the loop: a refused send goes on to the pause and another pass.
        break;
    }
    // The refusing member becomes the last target, so the next search, log line or exception names
    // it and not the member the call was first meant for.
    lastTarget = util::IOUtil::to_string(connection->getRemoteEndpoint());
    util::sleepmillis(100);
  }
}

// Settles what a closed connection leaves behind. clear() empties the call table and hands over
// its entries, which makes this method responsible for every promise in the list: fail it, queue
// it for a resend, or leave it to cleanEventHandlers, which therefore has to run afterwards.
void InvocationService::cleanResources(connection::Connection& connection) {
  std::vector<CallMap::Entry> pending = getCallPromiseMap(connection.getConnectionId())->clear();
  const std::string target = util::IOUtil::to_string(connection.getRemoteEndpoint());
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isEnabled(util::INFO)) {
    char buffer[200];
    util::snprintf(buffer, sizeof(buffer),
                   "[cleanResources] There are %u waiting promises on connection with id:%d (%s) ",
                   static_cast<unsigned>(pending.size()), static_cast<int>(connection.getConnectionId()),
                   target.c_str());
    logger->info(buffer);
  }
  std::vector<boost::shared_ptr<connection::CallPromise> > toResend;
  for (const CallMap::Entry& entry : pending) {
    const boost::shared_ptr<connection::CallPromise>& promise = entry.second;
    if (!isOpen_) {
      failNotOpen(promise, "InvocationService::cleanResources", kNotOpenMessage);
      continue;
    }
    impl::listener::ListenerEventHandler* listener = listenerHandlerOf(*promise);
    if (listener != nullptr && !listener->isCancelled()) {
      // Still filed as an event handler of this connection: made again below, once.
      continue;
    }
    // Same test as in tryResendOwned. The member may have carried out the request before the
    // connection closed, so a request not marked retryable is failed instead of risking a second
    // run.
    if (promise->getRequest()->isRetryable() || redoOperation_) {
      toResend.push_back(promise);
      continue;
    }
    promise->setException(std::unique_ptr<exception::IException>(
        new exception::IOException("InvocationService::cleanResources", "Connection closed.")));
  }
  if (!toResend.empty()) {
    // The list is copied into the task, which then works through it one call after another; a call
    // that has to wait for a connection delays those behind it.
    runOffIoThread([this, toResend, target]() {
      for (const boost::shared_ptr<connection::CallPromise>& promise : toResend) {
        try {
          resend(promise, target);
        } catch (util::ThreadCancelled&) {
          // The cancellation is not rethrown here, unlike in the single-call tasks, so the loop
          // goes on and the remaining promises get their turn too.
          failNotOpen(promise, "InvocationService::cleanResources", kNotOpenMessage);
        }
      }
    });
  }
  cleanEventHandlers(connection);
}

// Empties the connection's event handlers and has their registrations made again elsewhere, or
// ends them if the service is closed. Taking them out first means that a late event for an old id
// finds no handler.
void InvocationService::cleanEventHandlers(connection::Connection& connection) {
  std::vector<CallMap::Entry> handlers = getEventHandlerPromiseMap(connection)->clear();
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isEnabled(util::INFO)) {
    char buffer[200];
    util::snprintf(
        buffer, sizeof(buffer),
        "[InvocationService::cleanEventHandlers] There are %ld event handler promises on connection with "
        "id:%d to be retried",
        static_cast<long>(handlers.size()), static_cast<int>(connection.getConnectionId()));
    logger->info(buffer);
  }
  if (!isOpen_) {
    logger->info(
        "[InvocationService::cleanEventHandlers] The service is closed. Shall not retry registering any "
        "event handler if exists.");
    for (const CallMap::Entry& entry : handlers) {
      // A registration that was answered earlier has a completed promise, and nobody waits on it
      // any more; only those still open need the failure.
      if (!entry.second->isCompleted()) {
        failNotOpen(entry.second, "InvocationService::cleanEventHandlers", kNotOpenMessage);
      }
    }
    return;
  }
  if (handlers.empty()) {
    return;
  }
  std::vector<boost::shared_ptr<connection::CallPromise> > promises;
  promises.reserve(handlers.size());
  for (const CallMap::Entry& entry : handlers) {
    promises.push_back(entry.second);
  }
  ServerListenerService& listenerService = clientContext_.getServerListenerService();
  // Called before the task is handed over, so the listener service knows of all the lost
  // registrations before the first retry can start.
  listenerService.noteLost(promises);
  // The promises are copied into the task, but the listener service is captured by reference and
  // this service by pointer, so both must outlive it.
  runOffIoThread([this, promises, &listenerService]() {
    for (const boost::shared_ptr<connection::CallPromise>& promise : promises) {
      try {
        listenerService.retryFailedListener(promise);
      } catch (util::ThreadCancelled&) {
        if (!promise->isCompleted()) {
          failNotOpen(promise, "InvocationService::cleanEventHandlers", kNotOpenMessage);
        }
      }
    }
  });
}

// Looks up without removing, so the handler stays filed for further events; the result is empty
// when the id is unknown.
boost::shared_ptr<connection::CallPromise> InvocationService::getEventHandlerPromise(
    connection::Connection& connection, int64_t callId) {
  return getEventHandlerPromiseMap(connection)->get(callId);
}

boost::shared_ptr<connection::CallPromise> InvocationService::deRegisterEventHandler(
    connection::Connection& connection, int64_t callId) {
  return getEventHandlerPromiseMap(connection)->remove(callId);
}

// The caller knows the id but not the connection, so the tables are searched one by one. The
// search stops at the first hit, which relies on an id being filed under one connection at a time.
void InvocationService::removeEventHandler(int64_t callId) {
  for (const boost::shared_ptr<CallMap>& handlers : eventHandlerPromises_.values()) {
    if (handlers->remove(callId)) {
      return;
    }
  }
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
