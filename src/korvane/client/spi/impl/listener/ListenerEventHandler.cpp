// The listener service's wrapper around a proxy's event handler.
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"

#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/spi/impl/listener/EventRegistration.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {
namespace listener {

// Passes incoming event messages to the wrapped handler until cancel() is called, and carries the
// listener's bookkeeping: its user registration id, its registration and the last reply seen. One
// recursive mutex guards all of it and stays held while the wrapped handler runs, so that code may
// call back into this object on the same thread. The last reply's correlation id starts at -1.
ListenerEventHandler::ListenerEventHandler(std::unique_ptr<client::impl::BaseEventHandler> handler)
    : handler_(std::move(handler)), cancelled_(false), lastReplyCorrelationId_(-1) {}

ListenerEventHandler::~ListenerEventHandler() = default;

void ListenerEventHandler::handle(std::unique_ptr<protocol::ClientMessage> message) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (cancelled_ || !handler_) {
    return;
  }
  // Runs under the lock, so a cancel() from another thread returns after the event in progress has
  // ended, and no later message gets through. A slow handler holds up the getters as well.
  handler_->handle(std::move(message));
}

void ListenerEventHandler::cancel() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  cancelled_ = true;
}

bool ListenerEventHandler::isCancelled() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return cancelled_;
}

std::string ListenerEventHandler::getUserRegistrationId() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return userRegistrationId_;
}

void ListenerEventHandler::setUserRegistrationId(const std::string& id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  userRegistrationId_ = id;
}

bool ListenerEventHandler::isRecorded() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A non-empty user id is the whole test, so setting an empty one makes the handler unrecorded
  // again.
  return !userRegistrationId_.empty();
}

void ListenerEventHandler::setRegistration(const boost::shared_ptr<EventRegistration>& registration) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  registration_ = registration;
}

boost::shared_ptr<EventRegistration> ListenerEventHandler::getRegistration() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The strong reference wins when there is one. Otherwise the weak one is tried, which gives null
  // once the registration has been destroyed, so callers must check.
  return keptRegistration_ ? keptRegistration_ : registration_.lock();
}

void ListenerEventHandler::keepRegistration(const boost::shared_ptr<EventRegistration>& registration) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Holding a strong reference keeps the registration alive as long as this handler; passing null
  // lets it go again.
  keptRegistration_ = registration;
}

void ListenerEventHandler::setLastReply(const Address& address, int64_t correlationId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  lastReplyAddress_ = address;
  lastReplyCorrelationId_ = correlationId;
}

Address ListenerEventHandler::getLastReplyAddress() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lastReplyAddress_;
}

int64_t ListenerEventHandler::getLastReplyCorrelationId() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lastReplyCorrelationId_;
}

}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
