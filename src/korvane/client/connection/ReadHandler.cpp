// The read path of an ordinary connection: one receive per readable event, frames handed on in place.
#include "korvane/client/connection/ReadHandler.h"

#include <exception>
#include <string>
#include <utility>

#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {
namespace connection {

ReadHandler::ReadHandler(Connection& connection, InSelector& iListener, size_t bufferSize,
                         spi::ClientContext& clientContext)
    : ReadHandler(connection, iListener, bufferSize, clientContext.getInvocationService(),
                  clientContext.getConnectionManager().getPartialMessageBudget()) {}

ReadHandler::ReadHandler(Connection& connection, InSelector& iListener, size_t bufferSize,
                         protocol::IMessageHandler& messageHandler,
                         std::shared_ptr<protocol::PartialMessageBudget> budget)
    : IOHandler(connection, iListener),
      readBuffer_(bufferSize),
      byteBuffer_(readBuffer_.data(), static_cast<uint32_t>(bufferSize)),
      delivery_(messageHandler),
      builder_(delivery_, connection, std::move(budget)) {}

ReadHandler::~ReadHandler() {}

void ReadHandler::run() { registerHandler(); }

void ReadHandler::handle() {
  // The rest of a frame longer than the read buffer goes straight into the frame's own buffer, in receives
  // as large as the frame; the read buffer takes everything else, many small frames in one receive.
  if (byteBuffer_.position() == 0 && builder_.bytesMissing() >= static_cast<int32_t>(readBuffer_.size())) {
    receiveIntoFrame();
  } else {
    receiveIntoBuffer();
  }
}

void ReadHandler::receiveIntoBuffer() {
  try {
    byteBuffer_.readFrom(connection_.getSocket());
  } catch (exception::IOException& e) {
    handleSocketException(e.what());
    return;
  }
  if (byteBuffer_.position() == 0) {
    return;
  }
  byteBuffer_.flip();
  bool completedFrame = false;
  if (!framed([this, &completedFrame] {
        while (byteBuffer_.hasRemaining() && builder_.onData(byteBuffer_)) {
          completedFrame = true;
        }
      })) {
    return;
  }
  // Only complete frames count as life: the bytes of a frame that never completes (or of a stream that lost
  // its framing) would otherwise keep a connection alive whose replies are all swallowed.
  connection_.onRead(completedFrame, builder_.isWithinFrame() || byteBuffer_.hasRemaining());
  if (byteBuffer_.hasRemaining()) {
    byteBuffer_.compact();
  } else {
    byteBuffer_.clear();
  }
}

void ReadHandler::receiveIntoFrame() {
  korvane::byte* space = nullptr;
  int32_t room = 0;
  if (!framed([this, &space, &room] { space = builder_.frameSpace(&room); })) {
    return;
  }
  int received = 0;
  try {
    received = connection_.getSocket().receive(space, room);
  } catch (exception::IOException& e) {
    handleSocketException(e.what());
    return;
  }
  if (received == 0) {
    return;
  }
  bool completedFrame = false;
  if (!framed([this, received, &completedFrame] { completedFrame = builder_.onFrameBytes(received); })) {
    return;
  }
  connection_.onRead(completedFrame, builder_.isWithinFrame());
}

template <typename Step>
bool ReadHandler::framed(Step step) {
  std::string malformed;
  try {
    step();
    return true;
  } catch (exception::IException& e) {
    // Handlers' failures stay inside the delivery; what reaches here is a stream that cannot be framed.
    malformed = e.what();
  } catch (std::exception& e) {
    malformed = e.what();
  }
  byteBuffer_.clear();
  handleSocketException(malformed);
  return false;
}

void ReadHandler::Delivery::handleMessage(Connection& connection,
                                          std::unique_ptr<protocol::ClientMessage> message) {
  try {
    target_.handleMessage(connection, std::move(message));
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->warning(
        std::string("[ReadHandler::handle] Dropped a message whose handling failed: ") + e.what());
  } catch (std::exception& e) {
    util::ILogger::getLogger()->warning(
        std::string("[ReadHandler::handle] Dropped a message whose handling failed: ") + e.what());
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
