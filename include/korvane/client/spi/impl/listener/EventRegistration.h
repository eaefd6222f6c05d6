// The client's record of one listener registration on a member.
#ifndef KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_
#define KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace connection {
class CallPromise;
}
namespace protocol {
namespace codec {
class IAddListenerCodec;
}
}  // namespace protocol
namespace spi {
namespace impl {
namespace listener {

class ListenerEventHandler;

// Follows the registration as it is made again on other connections: the correlation id, member address
// and member-side id are those of the reply to its latest send. Made before the first request goes out, so
// that every reply, however early, has a record to go to. Owns the add codec; shares the call's promise
// (which owns the event handler). Any thread; each accessor is one step under the record's mutex.
class EventRegistration {
 public:
  EventRegistration(int64_t correlationId, const Address& memberAddress,
                    std::unique_ptr<protocol::codec::IAddListenerCodec> addCodec);
  ~EventRegistration();

  EventRegistration(const EventRegistration&) = delete;
  EventRegistration& operator=(const EventRegistration&) = delete;

  int64_t getCorrelationId();
  void setCorrelationId(int64_t correlationId);
  // A copy: the address changes when the registration is made again.
  Address getMemberAddress();
  void setMemberAddress(const Address& address);
  // The id the member holds now.
  std::string getMemberRegistrationId();
  void setMemberRegistrationId(const std::string& id);
  // Still owned by the registration.
  protocol::codec::IAddListenerCodec* getAddCodec();

  // Takes the member-side id, correlation id and member address of a registration reply, unless the reply
  // to a later send (a larger correlation id) was taken already. Returns whether it was taken.
  bool applyReply(const std::string& memberRegistrationId, int64_t correlationId,
                  const Address& memberAddress);

  // The call that carries the registration and its handler (owned by the promise).
  void setCall(const boost::shared_ptr<connection::CallPromise>& promise, ListenerEventHandler* handler);
  boost::shared_ptr<connection::CallPromise> getPromise();
  ListenerEventHandler* getHandler();

 private:
  util::Mutex lock_;
  int64_t correlationId_ KORVANE_GUARDED_BY(lock_);
  Address memberAddress_ KORVANE_GUARDED_BY(lock_);
  std::string memberRegistrationId_ KORVANE_GUARDED_BY(lock_);
  std::unique_ptr<protocol::codec::IAddListenerCodec> addCodec_;
  boost::shared_ptr<connection::CallPromise> promise_ KORVANE_GUARDED_BY(lock_);
  ListenerEventHandler* handler_ KORVANE_GUARDED_BY(lock_);
};

}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_
