// ClientMessageBuilder: frame cutting and fragment joining.
#include "korvane/client/protocol/ClientMessageBuilder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace protocol {

namespace {

// Cuts a connection's byte stream into frames and joins fragments into messages. onData peeks at a
// header, checks it and starts a frame, which is then filled by onData or through frameSpace and
// onFrameBytes. A complete frame goes to dealWithFrame: whole messages pass straight to the
// handler, fragments are filed by correlation id until the last one arrives. The bytes of
// fragments count against budget_: the header check reserves them, settle turns the reservation
// into the real change, and partialLock_ guards this bookkeeping.
[[noreturn]] void refuse(const char* text) {
  throw exception::IOException("ClientMessageBuilder::onData", text);
}

}  // namespace

// Builders given the same budget share its limit; without one, this builder gets its own of
// kMaxPartialBytes.
ClientMessageBuilder::ClientMessageBuilder(IMessageHandler& handler, connection::Connection& connection,
                                           std::shared_ptr<PartialMessageBudget> budget)
    : messageHandler_(handler),
      connection_(connection),
      budget_(budget ? std::move(budget) : std::make_shared<PartialMessageBudget>(kMaxPartialBytes)),
      frameLength_(0),
      bytesFilled_(0),
      partialBytes_(0),
      frameReserved_(0),
      closed_(false) {}

// close gives the held bytes back to the budget, which may be shared and live on.
ClientMessageBuilder::~ClientMessageBuilder() {
  close();
  currentMessage_.reset();
}

// Returns true when a frame was completed and dealt with, which may leave bytes of the next one in
// the buffer. On fewer bytes than a header nothing is consumed, so the caller must offer them
// again together with what follows.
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
    // Throws on a bad length before memory is allocated for the frame, and reserves budget if it
    // is a fragment.
    checkFrame(headerView_);
    frameLength_ = headerView_.getFrameLength();
    try {
      currentMessage_ = ClientMessage::create(frameLength_);
    } catch (...) {
      // No frame will arrive to settle the reservation made by checkFrame, so it is given back
      // here.
      releaseFrameReservation();
      throw;
    }
    bytesFilled_ = 0;
  }
  bytesFilled_ += currentMessage_->fillMessageFrom(buffer, bytesFilled_, frameLength_);
  if (bytesFilled_ < frameLength_) {
    return false;
  }
  dealWithFrame();
  return true;
}

// Lets the caller receive straight into the frame without a buffer in between. Use it only after
// onData has started a frame, and report the bytes written there through onFrameBytes.
byte* ClientMessageBuilder::frameSpace(int32_t* room) {
  if (!currentMessage_) {
    throw exception::IllegalStateException("ClientMessageBuilder::frameSpace", "No frame is being received");
  }
  return currentMessage_->incomingSpace(bytesFilled_, frameLength_, room);
}

bool ClientMessageBuilder::onFrameBytes(int32_t count) {
  // Written as a subtraction so that a huge count can't overflow the sum.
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
  // Moved out first, so currentMessage_ is empty even if the handler throws, and the next onData
  // starts with a new header.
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

void ClientMessageBuilder::checkFrame(const ClientMessage& header) {
  const int32_t frameLength = header.getFrameLength();
  if (frameLength < ClientMessage::FRAME_HEADER_SIZE || frameLength > MAX_FRAME_LENGTH) {
    char text[160];
    util::snprintf(text, sizeof(text), "Invalid frame length %d (message type 0x%04x, correlation id %lld)",
                   static_cast<int>(frameLength), static_cast<unsigned>(header.getMessageType()),
                   static_cast<long long>(header.getCorrelationId()));
    refuse(text);
  }
  // A whole message is never filed, so it needs neither the lock nor a reservation.
  if (header.isFlagSet(ClientMessage::FLAG_WHOLE_MESSAGE)) {
    return;
  }
  util::LockGuard guard(partialLock_);
  checkFragment(header);
}

// Needs partialLock_ held. Works out how many bytes the frame will add to the partial messages and
// reserves them: a first fragment of 1000 that replaces 400 filed bytes adds 600, while a later
// fragment adds its length without the header.
void ClientMessageBuilder::checkFragment(const ClientMessage& header) {
  const int32_t frameLength = header.getFrameLength();
  const int64_t correlationId = header.getCorrelationId();
  char text[160];
  if (closed_) {
    util::snprintf(text, sizeof(text), "Fragment of correlation id %lld after the connection closed",
                   static_cast<long long>(correlationId));
    refuse(text);
  }
  PartialMessages::const_iterator found = partialMessages_.find(correlationId);
  const bool filed = found != partialMessages_.end();
  int64_t added = 0;
  if (header.isFlagSet(ClientMessage::FLAG_BEGIN_FRAGMENT)) {
    // A repeated first fragment replaces its message.
    const size_t count = partialMessages_.size() + (filed ? 0 : 1);
    if (count > kMaxPartialMessages) {
      util::snprintf(text, sizeof(text), "More than %u messages in fragments at once (correlation id %lld)",
                     static_cast<unsigned>(kMaxPartialMessages), static_cast<long long>(correlationId));
      refuse(text);
    }
    added = frameLength - (filed ? found->second->getFrameLength() : 0);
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
    added = payload;
  }
  // Reserved on the header, before the frame's bytes are taken: what the other connections hold may grow
  // meanwhile. A repeated first fragment that is shorter reserves nothing.
  const int64_t reserve = std::max<int64_t>(added, 0);
  if (!budget_->tryReserve(reserve)) {
    util::snprintf(text, sizeof(text),
                   "Messages in fragments would hold %lld bytes, more than %lld (correlation id %lld)",
                   static_cast<long long>(budget_->held() + reserve),
                   static_cast<long long>(budget_->limit()), static_cast<long long>(correlationId));
    refuse(text);
  }
  frameReserved_ = reserve;
}

// Needs partialLock_ held. The difference goes back to the budget: with 100 reserved and a message
// of 300 dropped, added is -300, so 400 are released and partialBytes_ falls by 300.
void ClientMessageBuilder::settle(int64_t added) {
  // The header reserved at least what its frame adds; nothing else changed the partial messages between,
  // but for close(), after which nothing is settled.
  budget_->release(frameReserved_ - added);
  frameReserved_ = 0;
  partialBytes_ += added;
}

void ClientMessageBuilder::releaseFrameReservation() {
  util::LockGuard guard(partialLock_);
  budget_->release(frameReserved_);
  frameReserved_ = 0;
}

// Drops just the frame being received; messages already filed in fragments stay.
void ClientMessageBuilder::reset() {
  currentMessage_.reset();
  releaseFrameReservation();
}

// Later calls return at once, so the bytes are released a single time. Fragments that still arrive
// are refused or dropped because of closed_.
void ClientMessageBuilder::close() {
  // Declared before the guard, because locals are destroyed in reverse order.
  PartialMessages dropped;
  util::LockGuard guard(partialLock_);
  if (closed_) {
    return;
  }
  closed_ = true;
  budget_->release(partialBytes_ + frameReserved_);
  partialBytes_ = 0;
  frameReserved_ = 0;
  // Freed once the lock is given up.
  dropped.swap(partialMessages_);
}

void ClientMessageBuilder::addToPartialMessages(std::unique_ptr<ClientMessage> message) {
  std::unique_ptr<ClientMessage> replaced;
  util::LockGuard guard(partialLock_);
  // close has already released this frame's reservation; settling it as well would count it twice.
  if (closed_) {
    return;
  }
  // Creates an empty slot for a new correlation id; a filled one means the first fragment was
  // repeated.
  std::unique_ptr<ClientMessage>& slot = partialMessages_[message->getCorrelationId()];
  int64_t added = message->getFrameLength();
  if (slot) {
    // May go below zero: 700 bytes in place of 900 reserve nothing and settle as -200.
    added -= slot->getFrameLength();
    replaced = std::move(slot);
  }
  slot = std::move(message);
  settle(added);
}

// Returns true only if this fragment completed its message and the handler got it.
bool ClientMessageBuilder::appendExistingPartialMessage(std::unique_ptr<ClientMessage> fragment) {
  std::unique_ptr<ClientMessage> message;
  {
    util::LockGuard guard(partialLock_);
    if (closed_) {
      return false;
    }
    PartialMessages::iterator found = partialMessages_.find(fragment->getCorrelationId());
    if (found == partialMessages_.end()) {
      // The fragment is dropped, so it adds nothing, and settle returns what may be reserved for
      // it.
      settle(0);
      return false;
    }
    // Taken before append changes the length, as this is what the message counts for in
    // partialBytes_ so far.
    const int32_t before = found->second->getFrameLength();
    try {
      found->second->append(fragment.get());
    } catch (exception::IException&) {
      // The whole message is unusable; nothing of it stays behind.
      message = std::move(found->second);
      partialMessages_.erase(found);
      settle(-static_cast<int64_t>(before));
      throw;
    }
    if (!fragment->isFlagSet(ClientMessage::FLAG_END_FRAGMENT)) {
      settle(found->second->getFrameLength() - before);
      return false;
    }
    message = std::move(found->second);
    partialMessages_.erase(found);
    // The finished message leaves the partial ones, so its earlier bytes and the reservation for
    // this last fragment are both released.
    settle(-static_cast<int64_t>(before));
  }
  // Called after the lock is given up, so the handler can't hold up or deadlock a call that needs
  // partialLock_.
  messageHandler_.handleMessage(connection_, std::move(message));
  return true;
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
