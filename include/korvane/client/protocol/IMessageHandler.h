// IMessageHandler: the receiver of the complete messages that a connection's bytes are cut into.
#ifndef KORVANE_CLIENT_PROTOCOL_IMESSAGEHANDLER_H_
#define KORVANE_CLIENT_PROTOCOL_IMESSAGEHANDLER_H_

#include <memory>

namespace korvane {
namespace client {
namespace connection {
class Connection;
}
namespace protocol {

class ClientMessage;

class IMessageHandler {
 public:
  virtual ~IMessageHandler() {}

  // Takes `message` over; `connection` is the one it arrived on. Called on the thread that feeds the
  // message builder; an exception passes to that thread.
  virtual void handleMessage(connection::Connection& connection, std::unique_ptr<ClientMessage> message) = 0;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_IMESSAGEHANDLER_H_
