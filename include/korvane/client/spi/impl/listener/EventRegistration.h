// The client's record of one listener registration on a member.
#ifndef KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_
#define KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_

#include <cstdint>
#include <memory>
#include <set>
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
class ClientMessage;
namespace codec {
class IAddListenerCodec;
class IRemoveListenerCodec;
}  // namespace codec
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

  enum class ReplyOutcome {
    kTaken,        // the record follows the reply
    kStale,        // the reply to a later send was taken already, or this id was removed already
    kRemoveAgain,  // the registration is being removed: the member must drop this id as well
  };
  // Takes the member-side id, correlation id and member address of a registration reply, unless the reply
  // to a later send (a larger correlation id) was taken already. Once the removal has begun, a member-side id
  // not removed yet is reported for removal instead.
  ReplyOutcome applyReply(const std::string& memberRegistrationId, int64_t correlationId,
                          const Address& memberAddress);

  // Begins the removal: keeps the codec (a clone) for removals repeated later and returns the member-side id
  // in force, which the caller removes.
  std::string beginRemoval(std::unique_ptr<protocol::codec::IRemoveListenerCodec> removeCodec);
  // The removal request for a member-side id that `applyReply` reported.
  std::unique_ptr<protocol::ClientMessage> encodeRemoval(const std::string& memberRegistrationId);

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
  std::unique_ptr<protocol::codec::IRemoveListenerCodec> removeCodec_ KORVANE_GUARDED_BY(lock_);
  std::set<std::string> removedIds_ KORVANE_GUARDED_BY(lock_);
  bool removing_ KORVANE_GUARDED_BY(lock_);
  boost::shared_ptr<connection::CallPromise> promise_ KORVANE_GUARDED_BY(lock_);
  ListenerEventHandler* handler_ KORVANE_GUARDED_BY(lock_);
};

}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_IMPL_LISTENER_EVENTREGISTRATION_H_
