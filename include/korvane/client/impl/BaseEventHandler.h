// BaseEventHandler: the receiver of the event frames of one listener registration.
#ifndef KORVANE_CLIENT_IMPL_BASEEVENTHANDLER_H_
#define KORVANE_CLIENT_IMPL_BASEEVENTHANDLER_H_

#include <memory>
#include <string>

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
}
namespace impl {

// Base of every listener codec's AbstractEventHandler and of the cluster listener thread. A registration's
// call promise owns its handler, which receives every event frame filed under the registration's
// correlation id, on the thread that reads that connection.
class BaseEventHandler {
 public:
  BaseEventHandler() {}
  virtual ~BaseEventHandler() {}

  BaseEventHandler(const BaseEventHandler&) = delete;
  BaseEventHandler& operator=(const BaseEventHandler&) = delete;

  // Decodes one event frame, taking it over, and calls the handler operation it carries.
  virtual void handle(std::unique_ptr<protocol::ClientMessage> message) = 0;

  // Empty until the registration is known.
  const std::string& getRegistrationId() const { return registrationId_; }
  void setRegistrationId(const std::string& registrationId) { registrationId_ = registrationId; }

 private:
  std::string registrationId_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_BASEEVENTHANDLER_H_
