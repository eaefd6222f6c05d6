// Reads an ordinary connection's bytes on "kv.inListener" and hands every complete message on.
#ifndef KORVANE_CLIENT_CONNECTION_READHANDLER_H_
#define KORVANE_CLIENT_CONNECTION_READHANDLER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "korvane/client/connection/IOHandler.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "korvane/util/Byte.h"
#include "korvane/util/ByteBuffer.h"

namespace korvane {
namespace client {
namespace spi {
class ClientContext;
}
namespace connection {

class InSelector;
class ReadHandlerTestPeer;

class ReadHandler : public IOHandler {
 public:
  // Reads into one buffer of `bufferSize` bytes (16384 for connections); messages go to the context's
  // invocation service, and fragments reserve their bytes from its connection manager's budget.
  ReadHandler(Connection& connection, InSelector& iListener, size_t bufferSize,
              spi::ClientContext& clientContext);
  // The same, handing messages to `messageHandler` (borrowed; it outlives the handler), with the builder's
  // budget as ClientMessageBuilder takes it.
  ReadHandler(Connection& connection, InSelector& iListener, size_t bufferSize,
              protocol::IMessageHandler& messageHandler,
              std::shared_ptr<protocol::PartialMessageBudget> budget = nullptr);
  ~ReadHandler() override;

  // For a connection that closes, from any thread: frees the messages partly received and gives their
  // bytes back (ClientMessageBuilder::close).
  void dropPartialMessages() { builder_.close(); }

  // The registration task: adds the socket to the read selector's set.
  void run() override;

  // One receive, then every complete message is handed over on this thread: into the read buffer, or, for
  // the rest of a frame longer than that buffer, straight into the frame. A handler that throws loses only
  // its own message (WARNING line); a malformed stream closes the connection. Tells the connection whether
  // a frame completed (its sign of life) and whether one is left unfinished. Only on "kv.inListener".
  void handle() override;

 private:
  friend class ReadHandlerTestPeer;

  // One receive into the read buffer, whose frames are then cut and handed over.
  void receiveIntoBuffer();
  // One receive straight into the frame being filled, which is handed over once complete.
  void receiveIntoFrame();
  // Runs a framing step; when it throws, the stream cannot be framed and the connection is closed (false).
  template <typename Step>
  bool framed(Step step);

  // Forwards each message to the target and keeps the target's failures inside the read loop.
  class Delivery : public protocol::IMessageHandler {
   public:
    explicit Delivery(protocol::IMessageHandler& target) : target_(target) {}
    void handleMessage(Connection& connection, std::unique_ptr<protocol::ClientMessage> message) override;

   private:
    protocol::IMessageHandler& target_;
  };

  std::vector<byte> readBuffer_;
  util::ByteBuffer byteBuffer_;
  Delivery delivery_;
  protocol::ClientMessageBuilder builder_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_READHANDLER_H_
