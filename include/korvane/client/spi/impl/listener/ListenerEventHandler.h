// The event handler the listener service files for a registration: it wraps the proxy's handler, drops
// events once the registration is removed, and remembers where the last registration reply came from.
#ifndef KORVANE_CLIENT_SPI_IMPL_LISTENER_LISTENEREVENTHANDLER_H_
#define KORVANE_CLIENT_SPI_IMPL_LISTENER_LISTENEREVENTHANDLER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/impl/BaseEventHandler.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
}
namespace spi {
namespace impl {
namespace listener {

class EventRegistration;

// Owned by the registration's promise. `handle` runs on "kv.inListener"; the other operations on any thread.
// Delivery and cancellation share one mutex, so once `cancel` returned no event reaches the wrapped handler.
// The mutex is recursive so that a handler which removes its own registration does not deadlock.
class ListenerEventHandler : public client::impl::BaseEventHandler {
 public:
  explicit ListenerEventHandler(std::unique_ptr<client::impl::BaseEventHandler> handler);
  ~ListenerEventHandler() override;

  ListenerEventHandler(const ListenerEventHandler&) = delete;
  ListenerEventHandler& operator=(const ListenerEventHandler&) = delete;

  // Hands the event to the wrapped handler unless cancelled; its exceptions pass on.
  void handle(std::unique_ptr<protocol::ClientMessage> message) override;

  // After this returns, no event reaches the wrapped handler.
  void cancel();
  bool isCancelled();

  // The id handed to the application; empty until the first reply was recorded. A reply for a handler with
  // an id is a re-registration.
  std::string getUserRegistrationId();
  void setUserRegistrationId(const std::string& id);
  // Whether the caller of registerListener recorded the registration (its id is set).
  bool isRecorded();

  // The registration's record, made before the first request is sent; held weakly (the record holds the
  // promise that owns this handler). Empty once the record is gone.
  void setRegistration(const boost::shared_ptr<EventRegistration>& registration);
  boost::shared_ptr<EventRegistration> getRegistration();
  // Once the registration is being removed the handler holds its record (which lets go of the promise), so
  // that a reply still on its way can be removed as well.
  void keepRegistration(const boost::shared_ptr<EventRegistration>& registration);

  // Where the reply handed to the waiting caller of registerListener arrived.
  void setLastReply(const Address& address, int64_t correlationId);
  Address getLastReplyAddress();
  int64_t getLastReplyCorrelationId();

 private:
  std::recursive_mutex lock_;
  std::unique_ptr<client::impl::BaseEventHandler> handler_;
  bool cancelled_;
  std::string userRegistrationId_;
  boost::weak_ptr<EventRegistration> registration_;
  boost::shared_ptr<EventRegistration> keptRegistration_;
  Address lastReplyAddress_;
  int64_t lastReplyCorrelationId_;
};

}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_IMPL_LISTENER_LISTENEREVENTHANDLER_H_
