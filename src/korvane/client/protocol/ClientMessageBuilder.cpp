// ClientMessageBuilder: frame cutting and fragment joining.
#include "korvane/client/protocol/ClientMessageBuilder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace protocol {

ClientMessageBuilder::ClientMessageBuilder(IMessageHandler& handler, connection::Connection& connection)
    : messageHandler_(handler), connection_(connection), frameLength_(0), bytesFilled_(0) {}

ClientMessageBuilder::~ClientMessageBuilder() {
  partialMessages_.clear();
  currentMessage_.reset();
}

bool ClientMessageBuilder::onData(util::ByteBuffer& buffer) {
  if (!currentMessage_) {
    const uint32_t remaining = buffer.remaining();
    if (remaining < static_cast<uint32_t>(ClientMessage::FRAME_HEADER_SIZE)) {
      return false;
    }
    // Peek at the length without consuming: the frame then copies its bytes once, header included.
    headerView_.wrapForDecode(buffer.ix(),
                              static_cast<int32_t>(std::min<uint32_t>(
                                  remaining, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))),
                              false);
    const int32_t frameLength = headerView_.getFrameLength();
    if (frameLength < ClientMessage::FRAME_HEADER_SIZE || frameLength > MAX_FRAME_LENGTH) {
      char text[140];
      util::snprintf(text, sizeof(text), "Invalid frame length %d (message type 0x%04x, correlation id %lld)",
                     static_cast<int>(frameLength), static_cast<unsigned>(headerView_.getMessageType()),
                     static_cast<long long>(headerView_.getCorrelationId()));
      throw exception::IOException("ClientMessageBuilder::onData", text);
    }
    frameLength_ = frameLength;
    currentMessage_ = ClientMessage::create(frameLength_);
    bytesFilled_ = 0;
  }
  bytesFilled_ += currentMessage_->fillMessageFrom(buffer, bytesFilled_, frameLength_);
  if (bytesFilled_ < frameLength_) {
    return false;
  }
  std::unique_ptr<ClientMessage> message = std::move(currentMessage_);
  if (message->isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE)) {
    messageHandler_.handleMessage(connection_, std::move(message));
  } else if (message->isFlagSet(ClientMessage::FLAG_BEGIN_FRAGMENT)) {
    addToPartialMessages(std::move(message));
  } else {
    // A last or a middle fragment.
    appendExistingPartialMessage(std::move(message));
  }
  return true;
}

void ClientMessageBuilder::reset() { currentMessage_.reset(); }

void ClientMessageBuilder::addToPartialMessages(std::unique_ptr<ClientMessage> message) {
  const int64_t correlationId = message->getCorrelationId();
  partialMessages_[correlationId] = std::move(message);
}

bool ClientMessageBuilder::appendExistingPartialMessage(std::unique_ptr<ClientMessage> fragment) {
  std::map<int64_t, std::unique_ptr<ClientMessage> >::iterator found =
      partialMessages_.find(fragment->getCorrelationId());
  if (found == partialMessages_.end()) {
    return false;
  }
  try {
    found->second->append(fragment.get());
  } catch (exception::IException&) {
    // The whole message is unusable; nothing of it stays behind.
    partialMessages_.erase(found);
    throw;
  }
  if (!fragment->isFlagSet(ClientMessage::FLAG_END_FRAGMENT)) {
    return false;
  }
  std::unique_ptr<ClientMessage> message = std::move(found->second);
  partialMessages_.erase(found);
  messageHandler_.handleMessage(connection_, std::move(message));
  return true;
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
