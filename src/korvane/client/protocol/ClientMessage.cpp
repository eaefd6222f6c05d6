// ClientMessage: construction, header access, fragment joining and the bounds checks of its fields.
#include "korvane/client/protocol/ClientMessage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace protocol {

namespace {

// Holds one protocol frame: a header with fields at the fixed offsets below, then the payload. An
// outgoing frame comes from createForEncode, is written at index_ and gets its final length from
// updateFrameLength. An incoming one comes from create and is filled piece by piece; capacity_ and
// index_ are set for reading when its last byte is in. allocated_ counts the bytes of the held
// buffer, while capacity_ bounds reads, writes and append. The buffer sits in ownedBuffer_ until
// shareBuffer moves it to sharedBuffer_; a view holds neither.
constexpr int32_t kFrameLengthOffset = 0;
constexpr int32_t kVersionOffset = 4;
constexpr int32_t kFlagsOffset = 5;
constexpr int32_t kTypeOffset = 6;
constexpr int32_t kCorrelationIdOffset = 8;
constexpr int32_t kPartitionIdOffset = 16;
constexpr int32_t kDataOffsetOffset = 20;

// Runs before a header field is touched, since the header accessors would reach past the end of a
// shorter buffer.
void requireFrameSize(int32_t size, const char* source) {
  if (size < ClientMessage::FRAME_HEADER_SIZE) {
    char text[100];
    util::snprintf(text, sizeof(text), "A frame needs at least %d bytes, not %d",
                   static_cast<int>(ClientMessage::FRAME_HEADER_SIZE), static_cast<int>(size));
    throw exception::IllegalArgumentException(source, text);
  }
}

}  // namespace

ClientMessage::ClientMessage()
    : allocated_(0), isOwner_(false), retryable_(false), isBoundToSingleConnection_(false) {}

// Delegating first gives allocated_ its zero before reallocate reads it. The length can be written
// only once reallocate has set buffer_.
ClientMessage::ClientMessage(int32_t size) : ClientMessage() {
  requireFrameSize(size, "ClientMessage::ClientMessage");
  reallocate(size);
  isOwner_ = true;
  setFrameLength(size);
}

ClientMessage::~ClientMessage() {}

// The length field holds the full size until updateFrameLength cuts it down to what was written.
std::unique_ptr<ClientMessage> ClientMessage::createForEncode(int32_t size) {
  std::unique_ptr<ClientMessage> message(new ClientMessage(size));
  message->capacity_ = size;
  message->index_ = FRAME_HEADER_SIZE;
  message->setVersion(VERSION);
  message->setFlags(FLAG_WHOLE_MESSAGE);
  message->setMessageType(0);
  message->setCorrelationId(0);
  message->setPartitionId(-1);
  message->setDataOffset(static_cast<uint16_t>(FRAME_HEADER_SIZE));
  return message;
}

std::unique_ptr<ClientMessage> ClientMessage::create(int32_t frameLength) {
  requireFrameSize(frameLength, "ClientMessage::create");
  std::unique_ptr<ClientMessage> message(new ClientMessage());
  // The first buffer is capped, so a header that announces a huge frame costs memory only as its
  // bytes arrive; incomingSpace grows it.
  message->reallocate(std::min(frameLength, kWholeFrameAllocation));
  message->isOwner_ = true;
  message->setFrameLength(frameLength);
  return message;
}

// With owner set, bytes must come from new[], as ownedBuffer_ releases them with delete[]. Without
// it the message is a view, and the caller keeps the bytes alive.
void ClientMessage::wrapForDecode(byte* bytes, int32_t size, bool owner) {
  requireFrameSize(size, "ClientMessage::wrapForDecode");
  const byte* held = ownedBuffer_ ? ownedBuffer_.get() : sharedBuffer_.get();
  // Resetting the pointers while they hold these same bytes would free the memory about to be
  // wrapped.
  if (bytes != held) {
    ownedBuffer_.reset(owner ? bytes : nullptr);
    sharedBuffer_.reset();
    isOwner_ = owner;
  }
  // Re-wrapping the own buffer keeps it owned.
  allocated_ = isOwner_ ? size : 0;
  wrap(bytes, size, FRAME_HEADER_SIZE);
}

// Returns how many bytes were taken from source, which may be fewer than the frame misses; the
// caller adds them to offset for the next call.
int32_t ClientMessage::fillMessageFrom(util::ByteBuffer& source, int32_t offset, int32_t frameLength) {
  if (!isOwner_ || offset < 0 || offset > frameLength) {
    throw exception::IllegalStateException("ClientMessage::fillMessageFrom",
                                           "Only a frame made by create is filled, up to its length");
  }
  int32_t filled = offset;
  // One pass may not be enough even when source has the rest, because room ends at the current
  // allocation.
  while (filled < frameLength && source.hasRemaining()) {
    int32_t room = 0;
    byte* space = incomingSpace(filled, frameLength, &room);
    filled += static_cast<int32_t>(source.readBytes(space, static_cast<uint32_t>(room)));
  }
  incomingFilled(filled, frameLength);
  return filled - offset;
}

// Gives the place for the next bytes and, in room, how many fit there. The pointer holds only
// until the next call, which may move the buffer.
byte* ClientMessage::incomingSpace(int32_t offset, int32_t frameLength, int32_t* room) {
  if (!isOwner_ || offset < 0 || offset >= frameLength) {
    throw exception::IllegalStateException("ClientMessage::incomingSpace",
                                           "Only a frame made by create is filled, up to its length");
  }
  if (offset >= allocated_) {
    // Grown only when full, in proportion to what has arrived: for the frames of ordinary values the
    // first buffer has the whole length already.
    const int64_t bound = kWholeFrameAllocation + static_cast<int64_t>(kIncomingGrowth) * offset;
    // The sum is 64-bit so that the product can't overflow, and the cap at frameLength makes the
    // cast back lossless.
    reallocate(static_cast<int32_t>(std::min<int64_t>(bound, frameLength)));
  }
  *room = std::min(allocated_, frameLength) - offset;
  return buffer_ + offset;
}

void ClientMessage::incomingFilled(int32_t filled, int32_t frameLength) {
  // Only the complete frame gets its capacity_, because the read checks and append take that as
  // the number of bytes present.
  if (isOwner_ && filled == frameLength && frameLength <= allocated_) {
    capacity_ = frameLength;
    index_ = FRAME_HEADER_SIZE;
  }
}

void ClientMessage::setFrameLength(int32_t length) {
  setUint32At(kFrameLengthOffset, static_cast<uint32_t>(length));
}

// The target must have room for frameLength bytes, and the buffer must hold that many.
void ClientMessage::copyTo(byte* target, int32_t frameLength) const {
  std::memcpy(target, buffer_, static_cast<size_t>(frameLength));
}

// The first call moves ownership from ownedBuffer_ to sharedBuffer_ without moving the bytes, so
// buffer_ stays valid. A view returns null, as it can't keep its bytes alive.
std::shared_ptr<const byte> ClientMessage::shareBuffer() {
  if (!isOwner_) {
    return std::shared_ptr<const byte>();
  }
  if (!sharedBuffer_) {
    // The array deleter is needed because a shared_ptr<byte> would otherwise free the new[] memory
    // with plain delete.
    sharedBuffer_ = std::shared_ptr<byte>(ownedBuffer_.release(), std::default_delete<byte[]>());
  }
  return sharedBuffer_;
}

int32_t ClientMessage::getFrameLength() const {
  return static_cast<int32_t>(getUint32At(kFrameLengthOffset));
}

void ClientMessage::setVersion(uint8_t version) { setUint8At(kVersionOffset, version); }

uint8_t ClientMessage::getVersion() const { return getUint8At(kVersionOffset); }

void ClientMessage::setFlags(uint8_t flags) { setUint8At(kFlagsOffset, flags); }

uint8_t ClientMessage::getFlags() const { return getUint8At(kFlagsOffset); }

// True only if all bits of mask are set: flags 0x80 with mask 0xC0 give 0x80, which is not the
// mask, so false.
bool ClientMessage::isFlagSet(uint8_t mask) const { return (getFlags() & mask) == mask; }

void ClientMessage::setMessageType(uint16_t type) { setUint16At(kTypeOffset, type); }

uint16_t ClientMessage::getMessageType() const { return getUint16At(kTypeOffset); }

void ClientMessage::setCorrelationId(int64_t id) {
  setUint64At(kCorrelationIdOffset, static_cast<uint64_t>(id));
}

int64_t ClientMessage::getCorrelationId() const {
  return static_cast<int64_t>(getUint64At(kCorrelationIdOffset));
}

void ClientMessage::setPartitionId(int32_t partitionId) {
  setUint32At(kPartitionIdOffset, static_cast<uint32_t>(partitionId));
}

int32_t ClientMessage::getPartitionId() const {
  return static_cast<int32_t>(getUint32At(kPartitionIdOffset));
}

void ClientMessage::setDataOffset(uint16_t offset) { setUint16At(kDataOffsetOffset, offset); }

uint16_t ClientMessage::getDataOffset() const { return getUint16At(kDataOffsetOffset); }

int32_t ClientMessage::getDataSize() const { return getFrameLength() - getDataOffset(); }

// Call after the last field is written, when index_ marks the end of the data.
void ClientMessage::updateFrameLength() { setFrameLength(index_); }

// Joins only the fragment's payload to the end of this frame; this message keeps its own header
// apart from the length. With a frame of 100 bytes and a fragment of 60, the new length is 160 -
// FRAME_HEADER_SIZE. The checks come before the copy, so a refused fragment leaves this message
// unchanged.
void ClientMessage::append(const ClientMessage* fragment) {
  const int32_t fragmentLength = fragment->getFrameLength();
  // The copy below starts right after the header, so another data offset would join the wrong
  // bytes.
  if (fragment->getDataOffset() != FRAME_HEADER_SIZE || fragmentLength < FRAME_HEADER_SIZE ||
      fragmentLength > fragment->capacity_) {
    char text[160];
    util::snprintf(text, sizeof(text),
                   "Malformed fragment of correlation id %lld: data offset %u, frame length %d, %d bytes",
                   static_cast<long long>(fragment->getCorrelationId()),
                   static_cast<unsigned>(fragment->getDataOffset()), static_cast<int>(fragmentLength),
                   static_cast<int>(fragment->capacity_));
    throw exception::IOException("ClientMessage::append", text);
  }
  const int32_t payload = fragmentLength - FRAME_HEADER_SIZE;
  const int32_t position = getFrameLength();
  const int64_t joined = static_cast<int64_t>(position) + payload;
  if (joined > std::numeric_limits<int32_t>::max()) {
    char text[120];
    util::snprintf(text, sizeof(text), "Message of correlation id %lld grows past the largest frame",
                   static_cast<long long>(getCorrelationId()));
    throw exception::IOException("ClientMessage::append", text);
  }
  if (position < FRAME_HEADER_SIZE || position > capacity_) {
    throw exception::IllegalStateException("ClientMessage::append",
                                           "Only a complete frame can be appended to");
  }
  if (joined > capacity_) {
    // ensureBufferSize does nothing for a view, so without this check the copy would run past its
    // end.
    if (!isOwner_) {
      throw exception::IllegalStateException("ClientMessage::append", "A view has no room for the fragment");
    }
    ensureBufferSize(static_cast<int32_t>(joined));
  }
  if (payload > 0) {
    std::memcpy(buffer_ + position, fragment->buffer_ + FRAME_HEADER_SIZE, static_cast<size_t>(payload));
  }
  setFrameLength(static_cast<int32_t>(joined));
}

void ClientMessage::ensureBufferSize(int32_t size) {
  if (!isOwner_ || capacity_ >= size) {
    return;
  }
  const int32_t newCapacity = findSuitableCapacity(size, capacity_);
  reallocate(newCapacity);
  capacity_ = newCapacity;
}

// Doubles at least once, so a run of appends doesn't reallocate each time: from 100, a request of
// 350 gives 200, then 400. Counting in 64 bits lets the last doubling pass the int32_t range
// before it is capped.
int32_t ClientMessage::findSuitableCapacity(int32_t requested, int32_t current) {
  int64_t capacity = current > 0 ? current : 1;
  do {
    capacity *= 2;
  } while (capacity < requested);
  return static_cast<int32_t>(std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max()));
}

// Reads end at the buffer or at the length in the header, whichever is smaller. Without a full
// header the result is -1, which makes even a read of zero bytes at index 0 fail.
int32_t ClientMessage::readLimit() const {
  if (buffer_ == nullptr || capacity_ < FRAME_HEADER_SIZE) {
    return -1;
  }
  return std::min(capacity_, getFrameLength());
}

// A read may end exactly at the limit: at index 30 with limit 36, 6 bytes pass and 8 throw.
void ClientMessage::checkRead(int64_t count, const char* kind) const {
  if (index_ < 0 || count < 0 || index_ + count > readLimit()) {
    char text[160];
    util::snprintf(text, sizeof(text), "%s of %lld bytes at offset %d runs past the frame end %d", kind,
                   static_cast<long long>(count), static_cast<int>(index_), static_cast<int>(readLimit()));
    throwMalformed(text);
  }
}

void ClientMessage::checkWrite(int64_t count) const {
  // Measured against capacity_ and not the length field, which is brought up to date only after
  // writing.
  if (index_ < 0 || index_ + count > capacity_) {
    char text[120];
    util::snprintf(text, sizeof(text), "A field of %lld bytes at index %d does not fit the %d-byte frame",
                   static_cast<long long>(count), static_cast<int>(index_), static_cast<int>(capacity_));
    throw exception::IllegalStateException("ClientMessage::set", text);
  }
}

// Checks an element count against the bytes left before the caller relies on it: a count of 1000
// with a minimum of 4 needs 4000 more bytes. The product is 64-bit, so a large count can't wrap to
// a small one.
int32_t ClientMessage::readCount(int32_t minItemSize, const char* kind) {
  checkRead(4, kind);
  const int32_t count = static_cast<int32_t>(readUint32());
  const int64_t least = static_cast<int64_t>(count) * minItemSize;
  if (count < 0 || index_ + least > readLimit()) {
    char text[160];
    // The count itself is already consumed here, so its offset is index_ - 4.
    util::snprintf(text, sizeof(text),
                   "%s count %d (at least %lld bytes) at offset %d does not fit the frame end %d", kind,
                   static_cast<int>(count), static_cast<long long>(least), static_cast<int>(index_ - 4),
                   static_cast<int>(readLimit()));
    throwMalformed(text);
  }
  return count;
}

void ClientMessage::throwMalformed(const std::string& problem) const {
  char text[80];
  util::snprintf(text, sizeof(text), "Malformed message of type 0x%04x, correlation id %lld: ",
                 static_cast<unsigned>(getMessageType()), static_cast<long long>(getCorrelationId()));
  throw exception::IOException("ClientMessage::get", text + problem);
}

// Moves the message to a new buffer it alone owns, keeping as many old bytes as fit.
void ClientMessage::reallocate(int32_t size) {
  // Not zero-filled: an encoded frame writes every byte, an incoming one is read only once filled.
  std::unique_ptr<byte[]> bigger(new byte[static_cast<size_t>(size)]);
  const byte* old = ownedBuffer_ ? ownedBuffer_.get() : sharedBuffer_.get();
  if (old != nullptr) {
    // allocated_ is still the old size here, so the copy stays within both buffers.
    std::memcpy(bigger.get(), old, static_cast<size_t>(std::min(allocated_, size)));
  }
  // Holders of a shared buffer keep theirs.
  sharedBuffer_.reset();
  ownedBuffer_ = std::move(bigger);
  allocated_ = size;
  // buffer_ pointed into the old memory and must follow.
  buffer_ = ownedBuffer_.get();
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
