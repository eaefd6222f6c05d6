// Listener registrations: making, removing and making again those whose connection was lost.
#include "korvane/client/spi/ServerListenerService.h"

#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/IAddListenerCodec.h"
#include "korvane/client/protocol/codec/IRemoveListenerCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {

const char* const kUnknownAddressTarget = "internalRetryOfUnkownAddress";

impl::listener::ListenerEventHandler* listenerHandlerOf(const connection::CallPromise& promise) {
  client::impl::BaseEventHandler* handler = promise.getEventHandler();
  return handler != nullptr ? dynamic_cast<impl::listener::ListenerEventHandler*>(handler) : nullptr;
}

}  // namespace

ServerListenerService::ServerListenerService(ClientContext& clientContext) : clientContext_(clientContext) {}

ServerListenerService::~ServerListenerService() = default;

std::string ServerListenerService::registerListener(
    std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
    client::impl::BaseEventHandler* handler) {
  impl::listener::ListenerEventHandler* listener = nullptr;
  std::unique_ptr<protocol::ClientMessage> request = addListenerCodec->encodeRequest();
  boost::shared_ptr<impl::listener::EventRegistration> registration =
      newRegistration(addListenerCodec, handler, listener);
  connection::CallFuture future =
      clientContext_.getInvocationService().invokeOnRandomTarget(std::move(request), listener);
  return registerInternal(registration, future, listener);
}

std::string ServerListenerService::registerListener(
    std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec, int partitionId,
    client::impl::BaseEventHandler* handler) {
  impl::listener::ListenerEventHandler* listener = nullptr;
  std::unique_ptr<protocol::ClientMessage> request = addListenerCodec->encodeRequest();
  boost::shared_ptr<impl::listener::EventRegistration> registration =
      newRegistration(addListenerCodec, handler, listener);
  connection::CallFuture future =
      clientContext_.getInvocationService().invokeOnPartitionOwner(std::move(request), listener, partitionId);
  return registerInternal(registration, future, listener);
}

boost::shared_ptr<impl::listener::EventRegistration> ServerListenerService::newRegistration(
    std::unique_ptr<protocol::codec::IAddListenerCodec>& addListenerCodec,
    client::impl::BaseEventHandler* handler, impl::listener::ListenerEventHandler*& listener) {
  std::unique_ptr<client::impl::BaseEventHandler> ownedHandler(handler);
  boost::shared_ptr<impl::listener::EventRegistration> registration =
      boost::make_shared<impl::listener::EventRegistration>(-1, Address(), std::move(addListenerCodec));
  listener = new impl::listener::ListenerEventHandler(std::move(ownedHandler));
  listener->setRegistration(registration);
  return registration;
}

std::string ServerListenerService::registerInternal(
    const boost::shared_ptr<impl::listener::EventRegistration>& registration, connection::CallFuture& future,
    impl::listener::ListenerEventHandler* handler) {
  const boost::shared_ptr<connection::CallPromise> promise = future.getPromise();
  registration->setCall(promise, handler);
  std::unique_ptr<protocol::ClientMessage> response;
  std::string id;
  try {
    response = future.get();
    if (!response) {
      throw exception::IllegalStateException("ServerListenerService::registerInternal",
                                             "The registration reply was taken by another waiter.");
    }
    id = registration->getAddCodec()->decodeResponse(*response);
  } catch (...) {
    // A registration that failed for its caller must never deliver events nor be made again.
    cancelCall(promise, handler);
    throw;
  }
  if (beforeRecordingHook_) {
    beforeRecordingHook_(*registration);
  }
  Address memberAddress = handler->getLastReplyAddress();
  if (handler->getLastReplyCorrelationId() < 0 && future.getConnection() != nullptr) {
    memberAddress = future.getConnection()->getRemoteEndpoint();
  }
  // The registration may have been made again meanwhile (its connection closed after this reply); the
  // record then keeps the later reply's member-side id, which is the one a removal must name.
  if (registration->applyReply(id, response->getCorrelationId(), memberAddress) ==
      impl::listener::EventRegistration::ReplyOutcome::kTaken) {
    promise->resetResendCount();
  }
  registrationIdMap_.put(id, boost::make_shared<const std::string>(id));
  registrations_.put(id, registration);
  handler->setUserRegistrationId(id);
  return id;
}

bool ServerListenerService::deRegisterListener(protocol::codec::IRemoveListenerCodec& removeListenerCodec) {
  const std::string userId = removeListenerCodec.getRegistrationId();
  if (!registrationIdMap_.remove(userId)) {
    return false;
  }
  boost::shared_ptr<impl::listener::EventRegistration> registration = registrations_.remove(userId);
  if (!registration) {
    return true;
  }
  const boost::shared_ptr<connection::CallPromise> promise = registration->getPromise();
  impl::listener::ListenerEventHandler* handler = registration->getHandler();
  // A registration made again may still be answered with a newer member-side id: from here on every such
  // id is removed as well, with a copy of the codec.
  const std::string memberId = registration->beginRemoval(removeListenerCodec.clone());
  if (handler != nullptr) {
    handler->keepRegistration(registration);
  }
  registration->setCall(boost::shared_ptr<connection::CallPromise>(), nullptr);
  cancelCall(promise, handler, true);
  removeListenerCodec.setRegistrationId(memberId);
  try {
    connection::CallFuture future = clientContext_.getInvocationService().invokeOnTarget(
        removeListenerCodec.encodeRequest(), registration->getMemberAddress());
    future.get();
  } catch (exception::IException&) {
    // The member may be gone; the registration is forgotten on this side either way.
  }
  return true;
}

void ServerListenerService::removeAgain(impl::listener::EventRegistration& registration,
                                        const std::string& memberId, const Address& memberAddress) {
  std::unique_ptr<protocol::ClientMessage> request = registration.encodeRemoval(memberId);
  if (!request) {
    return;
  }
  // On "kv.inListener", which must not wait: the executor sends it, and nobody waits for the answer.
  std::shared_ptr<std::unique_ptr<protocol::ClientMessage> > held =
      std::make_shared<std::unique_ptr<protocol::ClientMessage> >(std::move(request));
  InvocationService& invocationService = clientContext_.getInvocationService();
  invocationService.getExecutor().execute([&invocationService, held, memberAddress]() {
    try {
      invocationService.invokeOnTarget(std::move(*held), memberAddress);
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(
          std::string("[ServerListenerService] Could not remove a registration made again: ") + e.what());
    }
  });
}

void ServerListenerService::noteLost(
    const std::vector<boost::shared_ptr<connection::CallPromise> >& listenerPromises) {
  util::LockGuard guard(recoveryLock_);
  for (const boost::shared_ptr<connection::CallPromise>& promise : listenerPromises) {
    impl::listener::ListenerEventHandler* handler = listenerHandlerOf(*promise);
    if (handler != nullptr && handler->isCancelled()) {
      continue;
    }
    reSent_.erase(promise);
    lost_.insert(promise);
  }
  // A wait for the registrations made again looks whether its owner connection is still there.
  recoveryChanged_.notify_all();
}

bool ServerListenerService::claimLost(const boost::shared_ptr<connection::CallPromise>& promise) {
  util::LockGuard guard(recoveryLock_);
  if (lost_.erase(promise) == 0) {
    return false;
  }
  reSent_.insert(promise);
  return true;
}

void ServerListenerService::settle(const boost::shared_ptr<connection::CallPromise>& promise) {
  util::LockGuard guard(recoveryLock_);
  if (lost_.erase(promise) + reSent_.erase(promise) != 0) {
    recoveryChanged_.notify_all();
  }
}

void ServerListenerService::retryFailedListener(boost::shared_ptr<connection::CallPromise> listenerPromise) {
  impl::listener::ListenerEventHandler* handler = listenerHandlerOf(*listenerPromise);
  if (handler != nullptr && handler->isCancelled()) {
    settle(listenerPromise);
    return;
  }
  // The cluster listener thread may have sent it again already.
  if (claimLost(listenerPromise)) {
    resendClaimed(listenerPromise);
  }
}

void ServerListenerService::resendClaimed(const boost::shared_ptr<connection::CallPromise>& promise) {
  boost::shared_ptr<connection::Connection> sentOn;
  try {
    sentOn = clientContext_.getInvocationService().resend(promise, kUnknownAddressTarget);
  } catch (exception::IException&) {
  } catch (util::ThreadCancelled&) {
    settle(promise);
    throw;
  }
  if (!sentOn) {
    addFailedListener(promise);
    settle(promise);
  }
}

bool ServerListenerService::reRegisterLostListeners(
    int64_t waitMillis, const boost::shared_ptr<connection::Connection>& ownerConnection) {
  std::vector<boost::shared_ptr<connection::CallPromise> > lost;
  {
    util::LockGuard guard(recoveryLock_);
    lost.assign(lost_.begin(), lost_.end());
  }
  for (const boost::shared_ptr<connection::CallPromise>& promise : lost) {
    if (claimLost(promise)) {
      resendClaimed(promise);
    }
  }
  // The replies signal the condition; the owner connection's liveness is looked at every slice.
  const int64_t kSliceMillis = 200;
  const int64_t deadline = util::monotonicTimeMillis() + waitMillis;
  util::LockGuard guard(recoveryLock_);
  for (;;) {
    // With the owner connection gone no request can use it: its loss makes a new one, which waits again.
    if ((lost_.empty() && reSent_.empty()) || !ownerConnection || !ownerConnection->live) {
      return true;
    }
    const int64_t left = deadline - util::monotonicTimeMillis();
    if (left <= 0) {
      return false;
    }
    recoveryChanged_.waitCancellably(recoveryLock_, left < kSliceMillis ? left : kSliceMillis);
  }
}

void ServerListenerService::onRegistrationFailed(const boost::shared_ptr<connection::CallPromise>& promise) {
  // Only the send awaited: a registration lost meanwhile (its connection closed) must still be sent again.
  util::LockGuard guard(recoveryLock_);
  if (reSent_.erase(promise) != 0) {
    recoveryChanged_.notify_all();
  }
}

void ServerListenerService::triggerFailedListeners() {
  std::vector<boost::shared_ptr<connection::CallPromise> > promises;
  {
    util::LockGuard guard(failedListenerLock_);
    promises.swap(failedListeners_);
  }
  if (promises.empty()) {
    return;
  }
  noteLost(promises);
  // Runs on the cluster listener thread, which must not wait for connections or retry waits.
  if (!clientContext_.getInvocationService().getExecutor().execute(
          [this, promises]() { resendFailedListeners(promises); })) {
    resendFailedListeners(promises);
  }
}

void ServerListenerService::resendFailedListeners(
    std::vector<boost::shared_ptr<connection::CallPromise> > promises) {
  for (const boost::shared_ptr<connection::CallPromise>& promise : promises) {
    impl::listener::ListenerEventHandler* handler = listenerHandlerOf(*promise);
    if (handler != nullptr && handler->isCancelled()) {
      settle(promise);
      continue;
    }
    if (!claimLost(promise)) {
      continue;
    }
    try {
      resendClaimed(promise);
    } catch (util::ThreadCancelled&) {
      // Shut-down: registrations are not made again any more.
      return;
    }
  }
}

void ServerListenerService::onRegistrationReply(const boost::shared_ptr<connection::CallPromise>& promise,
                                                std::unique_ptr<protocol::ClientMessage> reply,
                                                connection::Connection& connection) {
  // Whatever the reply brings, the registration is no longer awaited.
  settle(promise);
  impl::listener::ListenerEventHandler* handler = listenerHandlerOf(*promise);
  if (handler == nullptr) {
    return;
  }
  if (handler->isCancelled()) {
    // Failed for its caller (no record any more: the reply has no reader), or being removed: the member
    // must drop the id it has just given as well.
    boost::shared_ptr<impl::listener::EventRegistration> removed = handler->getRegistration();
    if (removed) {
      applyRegistrationReply(*removed, *reply, connection);
    }
    return;
  }
  if (!handler->isRecorded() && !promise->isCompleted()) {
    // The caller of registerListener waits for this one; it reads the id and records it.
    handler->setLastReply(connection.getRemoteEndpoint(), reply->getCorrelationId());
    promise->setResponse(std::move(reply));
    return;
  }
  boost::shared_ptr<impl::listener::EventRegistration> registration = handler->getRegistration();
  if (!registration) {
    return;
  }
  if (applyRegistrationReply(*registration, *reply, connection) ==
      impl::listener::EventRegistration::ReplyOutcome::kTaken) {
    promise->resetResendCount();
  }
}

impl::listener::EventRegistration::ReplyOutcome ServerListenerService::applyRegistrationReply(
    impl::listener::EventRegistration& registration, protocol::ClientMessage& reply,
    connection::Connection& connection) {
  std::string memberId;
  try {
    memberId = registration.getAddCodec()->decodeResponse(reply);
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->warning(
        std::string("[ServerListenerService::onRegistrationReply] Could not read the registration reply: ") +
        e.what());
    return impl::listener::EventRegistration::ReplyOutcome::kStale;
  }
  const Address memberAddress = connection.getRemoteEndpoint();
  const impl::listener::EventRegistration::ReplyOutcome outcome =
      registration.applyReply(memberId, reply.getCorrelationId(), memberAddress);
  if (outcome == impl::listener::EventRegistration::ReplyOutcome::kRemoveAgain) {
    removeAgain(registration, memberId, memberAddress);
  }
  return outcome;
}

void ServerListenerService::cancelCall(const boost::shared_ptr<connection::CallPromise>& promise,
                                       impl::listener::ListenerEventHandler* handler, bool keepAwaitedReply) {
  if (handler != nullptr) {
    handler->cancel();
  }
  if (!promise) {
    return;
  }
  if (keepAwaitedReply) {
    // A send still waiting for its reply stays filed: its reply names an id that must be removed too.
    int64_t callId;
    {
      util::LockGuard guard(promise->getRequestLock());
      callId = promise->getRequest() != nullptr ? promise->getRequest()->getCorrelationId() : -1;
    }
    clientContext_.getInvocationService().removeEventHandler(callId);
  } else {
    clientContext_.getInvocationService().removeCall(promise);
  }
  settle(promise);
  util::LockGuard guard(failedListenerLock_);
  failedListeners_.erase(std::remove(failedListeners_.begin(), failedListeners_.end(), promise),
                         failedListeners_.end());
}

void ServerListenerService::addFailedListener(const boost::shared_ptr<connection::CallPromise>& promise) {
  impl::listener::ListenerEventHandler* handler = listenerHandlerOf(*promise);
  if (handler != nullptr && handler->isCancelled()) {
    return;
  }
  util::LockGuard guard(failedListenerLock_);
  failedListeners_.push_back(promise);
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
