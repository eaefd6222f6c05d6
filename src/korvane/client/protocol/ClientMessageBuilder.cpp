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

namespace {

[[noreturn]] void refuse(const char* text) {
  throw exception::IOException("ClientMessageBuilder::onData", text);
}

}  // namespace

ClientMessageBuilder::ClientMessageBuilder(IMessageHandler& handler, connection::Connection& connection)
    : messageHandler_(handler), connection_(connection), frameLength_(0), bytesFilled_(0), partialBytes_(0) {}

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
    checkFrame(headerView_);
    frameLength_ = headerView_.getFrameLength();
    currentMessage_ = ClientMessage::create(frameLength_);
    bytesFilled_ = 0;
  }
  bytesFilled_ += currentMessage_->fillMessageFrom(buffer, bytesFilled_, frameLength_);
  if (bytesFilled_ < frameLength_) {
    return false;
  }
  dealWithFrame();
  return true;
}

byte* ClientMessageBuilder::frameSpace(int32_t* room) {
  if (!currentMessage_) {
    throw exception::IllegalStateException("ClientMessageBuilder::frameSpace", "No frame is being received");
  }
  return currentMessage_->incomingSpace(bytesFilled_, frameLength_, room);
}

bool ClientMessageBuilder::onFrameBytes(int32_t count) {
  if (!currentMessage_ || count < 0 || count > frameLength_ - bytesFilled_) {
    throw exception::IllegalStateException("ClientMessageBuilder::onFrameBytes",
                                           "More bytes than the frame misses");
  }
  bytesFilled_ += count;
  currentMessage_->incomingFilled(bytesFilled_, frameLength_);
  if (bytesFilled_ < frameLength_) {
    return false;
  }
  dealWithFrame();
  return true;
}

void ClientMessageBuilder::dealWithFrame() {
  std::unique_ptr<ClientMessage> message = std::move(currentMessage_);
  if (message->isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE)) {
    messageHandler_.handleMessage(connection_, std::move(message));
  } else if (message->isFlagSet(ClientMessage::FLAG_BEGIN_FRAGMENT)) {
    addToPartialMessages(std::move(message));
  } else {
    // A last or a middle fragment.
    appendExistingPartialMessage(std::move(message));
  }
}

void ClientMessageBuilder::checkFrame(const ClientMessage& header) const {
  const int32_t frameLength = header.getFrameLength();
  char text[160];
  if (frameLength < ClientMessage::FRAME_HEADER_SIZE || frameLength > MAX_FRAME_LENGTH) {
    util::snprintf(text, sizeof(text), "Invalid frame length %d (message type 0x%04x, correlation id %lld)",
                   static_cast<int>(frameLength), static_cast<unsigned>(header.getMessageType()),
                   static_cast<long long>(header.getCorrelationId()));
    refuse(text);
  }
  if (header.isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE)) {
    return;
  }
  const int64_t correlationId = header.getCorrelationId();
  std::map<int64_t, std::unique_ptr<ClientMessage> >::const_iterator found =
      partialMessages_.find(correlationId);
  const bool filed = found != partialMessages_.end();
  int64_t partialBytes = partialBytes_;
  if (header.isFlagSet(ClientMessage::FLAG_BEGIN_FRAGMENT)) {
    // A repeated first fragment replaces its message.
    const size_t count = partialMessages_.size() + (filed ? 0 : 1);
    if (count > kMaxPartialMessages) {
      util::snprintf(text, sizeof(text), "More than %u messages in fragments at once (correlation id %lld)",
                     static_cast<unsigned>(kMaxPartialMessages), static_cast<long long>(correlationId));
      refuse(text);
    }
    partialBytes += frameLength - (filed ? found->second->getFrameLength() : 0);
  } else {
    if (!filed) {
      // Dropped once it has arrived; its frame is bounded like any other.
      return;
    }
    const int32_t payload = frameLength - ClientMessage::FRAME_HEADER_SIZE;
    const int64_t joined = static_cast<int64_t>(found->second->getFrameLength()) + payload;
    if (joined > MAX_FRAME_LENGTH) {
      util::snprintf(text, sizeof(text),
                     "Message of correlation id %lld grows to %lld bytes, past the largest frame of %d",
                     static_cast<long long>(correlationId), static_cast<long long>(joined),
                     static_cast<int>(MAX_FRAME_LENGTH));
      refuse(text);
    }
    partialBytes += payload;
  }
  if (partialBytes > kMaxPartialBytes) {
    util::snprintf(text, sizeof(text),
                   "Messages in fragments would hold %lld bytes, more than %lld (correlation id %lld)",
                   static_cast<long long>(partialBytes), static_cast<long long>(kMaxPartialBytes),
                   static_cast<long long>(correlationId));
    refuse(text);
  }
}

void ClientMessageBuilder::reset() { currentMessage_.reset(); }

void ClientMessageBuilder::addToPartialMessages(std::unique_ptr<ClientMessage> message) {
  const int64_t correlationId = message->getCorrelationId();
  std::unique_ptr<ClientMessage>& slot = partialMessages_[correlationId];
  if (slot) {
    partialBytes_ -= slot->getFrameLength();
  }
  partialBytes_ += message->getFrameLength();
  slot = std::move(message);
}

bool ClientMessageBuilder::appendExistingPartialMessage(std::unique_ptr<ClientMessage> fragment) {
  std::map<int64_t, std::unique_ptr<ClientMessage> >::iterator found =
      partialMessages_.find(fragment->getCorrelationId());
  if (found == partialMessages_.end()) {
    return false;
  }
  const int32_t before = found->second->getFrameLength();
  try {
    found->second->append(fragment.get());
  } catch (exception::IException&) {
    // The whole message is unusable; nothing of it stays behind.
    partialBytes_ -= before;
    partialMessages_.erase(found);
    throw;
  }
  partialBytes_ += found->second->getFrameLength() - before;
  if (!fragment->isFlagSet(ClientMessage::FLAG_END_FRAGMENT)) {
    return false;
  }
  std::unique_ptr<ClientMessage> message = std::move(found->second);
  partialBytes_ -= message->getFrameLength();
  partialMessages_.erase(found);
  messageHandler_.handleMessage(connection_, std::move(message));
  return true;
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
