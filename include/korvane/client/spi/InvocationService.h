// The request dispatcher: picks a connection, files each call under (connection id, correlation id), writes
// it, completes it from its reply, and resends or fails calls that were refused, failed or lost.
#ifndef KORVANE_CLIENT_SPI_INVOCATIONSERVICE_H_
#define KORVANE_CLIENT_SPI_INVOCATIONSERVICE_H_

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/protocol/ClientExceptionFactory.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "korvane/client/spi/impl/ClientExecutor.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/SynchronizedMap.h"

namespace korvane {
namespace client {

class Address;

namespace connection {
class CallPromise;
class Connection;
}  // namespace connection
namespace exception {
class IException;
}
namespace impl {
class BaseEventHandler;
}
namespace protocol {
class ClientMessage;
}

namespace spi {

class ClientContext;
class InvocationServiceTestPeer;

// One per client. Invoke operations run on the caller's thread and take over the request (and the event
// handler, an owning pointer that may be null) at once; when they throw, both are destroyed and nothing is
// filed. The caller waits on the returned CallFuture.
//
// Ownership of a filed call: whoever takes a promise out of the call table (the reply, the clean-up of its
// connection, a refused write, a wait slice that gives up on its connection, shut-down) is the one party
// that completes or resends it; a party that finds nothing to take leaves the call alone. So a call is
// completed once per send and a late reply to an earlier send is dropped.
//
// Resends, listener re-registrations and their waits never run on "kv.inListener", "kv.outListener" or
// "kv.heartbeater": work found there is handed to the service's executor ("kv.clientExecutor"), which runs
// it in the order handed over.
class InvocationService : public protocol::IMessageHandler {
 public:
  // Reads the redo flag and the retry wait, retry count and heartbeat timeout properties (0 or less, or a
  // text that is not a number, gives 1 s, 20 and 60 s; values above 60 s, 100 and one day are clamped to
  // those, with a WARNING line).
  explicit InvocationService(ClientContext& clientContext);
  ~InvocationService() override;

  InvocationService(const InvocationService&) = delete;
  InvocationService& operator=(const InvocationService&) = delete;

  // True when this call opened the service and started its executor; false when the executor's thread could
  // not be created (the service stays open for the shut-down that follows).
  bool start();
  // Closes the service, then completes every filed call of both tables with IllegalStateException
  // ("InvocationService::shutdown", "Invocation service is not open.") and stops the executor, whose
  // pending work then fails the same way. No caller waits forever after this.
  void shutdown();

  bool isRedoOperation() const;
  int getRetryWaitTime() const;
  int getRetryCount() const;
  int getHeartbeatTimeout() const;

  // To the load balancer's next member (with smart routing off, to the owner member). Throws the
  // connection failure (KorvaneInstanceNotActiveException after shut-down, IOException, ...).
  connection::CallFuture invokeOnRandomTarget(std::unique_ptr<protocol::ClientMessage> request);
  connection::CallFuture invokeOnRandomTarget(std::unique_ptr<protocol::ClientMessage> request,
                                              client::impl::BaseEventHandler* handler);
  // To the partition's owner with the partition id set; to a random member with partition id -1 when no
  // owner is known.
  connection::CallFuture invokeOnPartitionOwner(std::unique_ptr<protocol::ClientMessage> request,
                                                int partitionId);
  connection::CallFuture invokeOnPartitionOwner(std::unique_ptr<protocol::ClientMessage> request,
                                                client::impl::BaseEventHandler* handler, int partitionId);
  // To `target` when it is a member with a live connection, else to random members.
  connection::CallFuture invokeOnTarget(std::unique_ptr<protocol::ClientMessage> request,
                                        const Address& target);
  connection::CallFuture invokeOnTarget(std::unique_ptr<protocol::ClientMessage> request,
                                        client::impl::BaseEventHandler* handler, const Address& target);
  // Over exactly that connection, partition id -1 (the heartbeat's pings, transactions). A closed service
  // fails the future instead of throwing.
  connection::CallFuture invokeOnConnection(std::unique_ptr<protocol::ClientMessage> request,
                                            boost::shared_ptr<connection::Connection> connection);

  // Every complete message of an ordinary connection, on "kv.inListener". Events go to the handler filed
  // under (connection, correlation id) or are dropped; replies complete their call; error replies become
  // their exception, resent when that error means "try elsewhere" and the request may be resent, else
  // delivered. A reply that cannot be read (an error reply whose fields run past the frame, a decoder
  // that throws) fails its own call, once, with an IOException naming the fault. A throwing event handler
  // is logged at WARNING and does not disturb later messages. Never throws.
  void handleMessage(connection::Connection& connection,
                     std::unique_ptr<protocol::ClientMessage> message) override;

  // For CallFuture::get when a wait slice ends while `connection`, the one the call was filed on, does not
  // heart-beat. When the call is still filed there, takes it out and resends it (open service, retryable
  // request or redo) or completes it with `exception`; when it is not (completed meanwhile, being resent,
  // or filed on another connection since) does nothing.
  void tryResend(std::unique_ptr<exception::IException> exception,
                 boost::shared_ptr<connection::CallPromise> promise, connection::Connection& connection);

  // Sends a call, taken out of every table by the caller, again: to a connection the connection manager
  // picks, under a new correlation id. Past the retry count, or without a connection, completes it with
  // KorvaneInstanceNotActiveException (source `target`, empty message) and returns empty; a closed service
  // completes it with IllegalStateException. Returns the connection it went out on. Waits (retry wait,
  // refused writes) on the calling thread; not for the I/O threads.
  boost::shared_ptr<connection::Connection> resend(boost::shared_ptr<connection::CallPromise> promise,
                                                   const std::string& target);

  // Called once by Connection::close of an ordinary connection, on the closing thread: every call pending on
  // it is resent or failed (IOException "Connection closed."; IllegalStateException once the service is
  // closed), in ascending correlation-id order, and its listener registrations are handed to the listener
  // service to be made again.
  void cleanResources(connection::Connection& connection);
  void cleanEventHandlers(connection::Connection& connection);

  // The promise filed in the event-handler table (left filed), or empty.
  boost::shared_ptr<connection::CallPromise> getEventHandlerPromise(connection::Connection& connection,
                                                                    int64_t callId);
  // The same, removed.
  boost::shared_ptr<connection::CallPromise> deRegisterEventHandler(connection::Connection& connection,
                                                                    int64_t callId);
  // Removes the event-handler promise filed under `callId`, on whichever connection it is filed.
  void removeEventHandler(int64_t callId);
  // Takes the call filed under `callId` out of the call table, on whichever connection it is filed; empty
  // when none is.
  boost::shared_ptr<connection::CallPromise> deRegisterCall(int64_t callId);

  // Takes the call out of both tables, wherever it is filed under its current correlation id; a reply
  // to it is then dropped.
  void removeCall(const boost::shared_ptr<connection::CallPromise>& promise);

  // Whether an error reply of that class means "try elsewhere" (I/O failures, a member that is not the
  // target or left, a migrating partition, the retryable classes); others reach the caller at once.
  static bool isRetryableError(const exception::IException& exception);

  // The executor for work that must not run on the I/O threads. Accepts work while the service is open.
  impl::ClientExecutor& getExecutor();

 private:
  friend class InvocationServiceTestPeer;
  typedef util::SynchronizedMap<int64_t, connection::CallPromise> CallMap;
  typedef util::SynchronizedMap<int32_t, CallMap> CallTable;

  connection::CallFuture doSend(std::unique_ptr<protocol::ClientMessage> request,
                                std::unique_ptr<client::impl::BaseEventHandler> eventHandler,
                                boost::shared_ptr<connection::Connection> connection, int partitionId);
  boost::shared_ptr<connection::Connection> registerAndEnqueue(
      boost::shared_ptr<connection::Connection>& connection,
      boost::shared_ptr<connection::CallPromise> promise);
  // Files the promise under a new correlation id; false (and nothing filed) when the service closed.
  bool registerCall(const boost::shared_ptr<connection::Connection>& connection,
                    boost::shared_ptr<connection::CallPromise> promise);
  void registerEventHandler(int64_t callId, connection::Connection& connection,
                            boost::shared_ptr<connection::CallPromise> promise);
  bool isAllowedToSentRequest(connection::Connection& connection, const protocol::ClientMessage& request);
  boost::shared_ptr<connection::CallPromise> deRegisterCall(int connectionId, int64_t callId);
  boost::shared_ptr<CallMap> getCallPromiseMap(int connectionId);
  boost::shared_ptr<CallMap> getEventHandlerPromiseMap(connection::Connection& connection);

  enum SendOutcome { kSent, kClosed, kRefused };
  // Files the call on `connection` and writes it; kRefused when the connection may not take it (the call is
  // then taken out again), kClosed when the service closed (the call is then completed).
  SendOutcome enqueueOnce(const boost::shared_ptr<connection::Connection>& connection,
                          const boost::shared_ptr<connection::CallPromise>& promise);
  // Takes the event-handler entry of `promise` filed under `callId` out, on whichever connection.
  void unfileEventHandler(const boost::shared_ptr<connection::CallPromise>& promise, int64_t callId);
  // Completes every filed call with the closed-service failure and empties both tables.
  void failAllFiled();
  // The request's correlation id, read under its request lock.
  static int64_t currentCallId(const boost::shared_ptr<connection::CallPromise>& promise);

  // Completes (or resends) the filed call that `message` answers. Throws what reading the reply throws;
  // the call is then still open.
  void completeFromReply(connection::Connection& connection,
                         const boost::shared_ptr<connection::CallPromise>& promise,
                         std::unique_ptr<protocol::ClientMessage> message);
  // Fails a call whose reply could not be read with an IOException naming the fault, unless the call
  // was completed before the fault.
  void failUnreadable(const boost::shared_ptr<connection::CallPromise>& promise, const std::string& source,
                      const std::string& fault);
  // The resend decision for a call its caller owns: resend, or complete with `exception`.
  void tryResendOwned(std::unique_ptr<exception::IException> exception,
                      boost::shared_ptr<connection::CallPromise> promise, const std::string& target);
  // Runs `task` on the executor when the calling thread must not wait, else at once.
  void runOffIoThread(const impl::ClientExecutor::Task& task);
  // Completes the promise's current generation with `exception`; a listener registration's generation
  // that is completed already is left as it is.
  void completeExceptionally(const boost::shared_ptr<connection::CallPromise>& promise,
                             std::unique_ptr<exception::IException> exception);
  // Completes `promise` with the closed-service failure of `source`.
  void failNotOpen(const boost::shared_ptr<connection::CallPromise>& promise, const std::string& source,
                   const std::string& message);

  ClientContext& clientContext_;
  bool redoOperation_;
  int heartbeatTimeout_;
  int retryWaitTime_;
  int retryCount_;
  CallTable callPromises_;
  CallTable eventHandlerPromises_;
  util::AtomicBoolean isOpen_;
  protocol::ClientExceptionFactory exceptionFactory_;
  impl::ClientExecutor executor_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_INVOCATIONSERVICE_H_
