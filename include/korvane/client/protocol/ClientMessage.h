// ClientMessage: one frame of the client protocol, a 22-byte little-endian header followed by its fields.
#ifndef KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_H_
#define KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/util/Byte.h"
#include "korvane/util/LittleEndianBufferWrapper.h"

namespace korvane {
namespace util {
class ByteBuffer;
}
namespace client {
class Socket;
namespace protocol {

// The wire form of one field kind; see MessageField.h.
template <typename T>
struct MessageField;

class ClientMessageTestPeer;

// Header, all little-endian: frame length int32 at 0 (header included), version uint8 at 4 (1), flags uint8
// at 5, message type uint16 at 6, correlation id int64 at 8, partition id int32 at 16 (-1: none), data offset
// uint16 at 20 (22). The payload is a sequence of fields without padding, written and read in order at a
// moving index that starts at 22.
//
// Bytes of a received frame are untrusted: every read checks that its field ends inside the frame, every
// string, blob and list length is accepted only when what it announces fits in the rest of the frame, and
// a violation throws IOException naming the message type and correlation id (the connection is then
// closed). Nothing is allocated from a length before it has been checked.
//
// Messages travel as std::unique_ptr<ClientMessage>, one owner at a time. No lock: one thread at a time.
class ClientMessage : public util::LittleEndianBufferWrapper {
 public:
  static constexpr int32_t FRAME_HEADER_SIZE = 22;
  static constexpr uint8_t VERSION = 1;
  static constexpr uint8_t FLAG_BEGIN_FRAGMENT = 0x80;
  static constexpr uint8_t FLAG_END_FRAGMENT = 0x40;
  static constexpr uint8_t FLAG_WHOLE_MESSAGE = 0xC0;
  static constexpr uint8_t FLAG_EVENT = 0x01;

  // Empty: no buffer, capacity and index -1, not owner. Wrapped over bytes later (a header view).
  ClientMessage();
  // An owning message of a `size`-byte buffer (at least 22, else IllegalArgumentException) whose frame
  // length field holds `size`; its other bytes are not initialized (not zero-filled) and are to be written
  // before they are read. Capacity and index stay -1.
  explicit ClientMessage(int32_t size);
  // Frees the buffer when this message owns it.
  virtual ~ClientMessage();

  ClientMessage(const ClientMessage&) = delete;
  ClientMessage& operator=(const ClientMessage&) = delete;

  // A new request frame of exactly `size` bytes (REQUIRES size >= 22, the codec's calculateDataSize):
  // capacity = size, index 22, frame length = size, version 1, flags 0xC0, type 0, correlation id 0,
  // partition id -1, data offset 22. Owned by the caller. The payload bytes are not zero-filled: the codec
  // writes every one of them.
  static std::unique_ptr<ClientMessage> createForEncode(int32_t size);
  // An incoming frame's buffer is made at its announced length up to this many bytes. A longer frame
  // starts with this much and grows as its bytes arrive, to at most this much plus kIncomingGrowth times
  // the bytes received, so that a peer's frame length alone never costs more than this.
  static constexpr int32_t kWholeFrameAllocation = 4 * 1024 * 1024;
  static constexpr int32_t kIncomingGrowth = 4;
  // A Data field of at least this many bytes, and of at least half its frame's buffer (which it keeps
  // alive), read from a frame that owns its buffer shares the buffer (see shareBuffer) instead of being
  // copied.
  static constexpr int32_t kShareBlobsFrom = 64 * 1024;

  // A new incoming frame of `frameLength` bytes (at least 22, else IllegalArgumentException) with its
  // frame length field set, to be completed by fillMessageFrom or by receives into incomingSpace;
  // capacity and index stay -1 until then. Memory as for kWholeFrameAllocation.
  static std::unique_ptr<ClientMessage> create(int32_t frameLength);

  // Makes this message a view over `size` bytes at `bytes` (at least 22, else IllegalArgumentException):
  // capacity = size, index 22. With `owner` the message takes the bytes over (REQUIRES: allocated with
  // new byte[]); without, they must outlive the view. A buffer owned before is freed. Nothing is copied
  // and the header is not checked.
  void wrapForDecode(byte* bytes, int32_t size, bool owner);

  // Copies up to frameLength - offset bytes from the source's position to this frame at `offset`, advancing
  // the source, and returns the count copied. When the copy reaches frameLength the frame is complete and
  // readable (capacity = frameLength, index 22). REQUIRES: a message made by create(frameLength),
  // 0 <= offset <= frameLength.
  int32_t fillMessageFrom(util::ByteBuffer& source, int32_t offset, int32_t frameLength);
  // Where the next bytes of a frame made by create(frameLength) and filled up to `offset` go, for a
  // receive straight into it: `*room` bytes (at least 1) fit there. A full buffer grows first (see
  // kWholeFrameAllocation). REQUIRES 0 <= offset < frameLength, else IllegalStateException.
  byte* incomingSpace(int32_t offset, int32_t frameLength, int32_t* room);
  // Records that the frame holds its bytes up to `filled`; at frameLength it is complete and readable, as
  // after fillMessageFrom.
  void incomingFilled(int32_t filled, int32_t frameLength);

  // One send of the bytes from `offset` up to `frameLength`; returns the count the socket took (0 without
  // a call when nothing is left). The socket's IOException passes. Defined with the socket.
  int32_t writeTo(Socket& socket, int32_t offset, int32_t frameLength);

  // Copies the bytes up to `frameLength` to `target`, which REQUIRES room for them.
  void copyTo(byte* target, int32_t frameLength) const;

  // This message's buffer, shared: the bytes stay where they are, unchanged, while the message or any
  // holder of the result lives, so that a large blob decoded from a received frame need not be copied out
  // of it. Null for a message that does not own its buffer.
  std::shared_ptr<const byte> shareBuffer();

  // Header fields at their fixed offsets; none moves the index. REQUIRE a buffer (not an empty message).
  void setFrameLength(int32_t length);
  int32_t getFrameLength() const;
  void setVersion(uint8_t version);
  uint8_t getVersion() const;
  void setFlags(uint8_t flags);
  uint8_t getFlags() const;
  // True when every bit of `mask` is set in the flags.
  bool isFlagSet(uint8_t mask) const;
  void setMessageType(uint16_t type);
  uint16_t getMessageType() const;
  void setCorrelationId(int64_t id);
  int64_t getCorrelationId() const;
  void setPartitionId(int32_t partitionId);
  int32_t getPartitionId() const;
  void setDataOffset(uint16_t offset);
  uint16_t getDataOffset() const;
  // Frame length minus data offset.
  int32_t getDataSize() const;
  // Frame length = index: the last step of every encode.
  void updateFrameLength();

  void setRetryable(bool retryable) { retryable_ = retryable; }
  bool isRetryable() const { return retryable_; }
  void setIsBoundToSingleConnection(bool bound) { isBoundToSingleConnection_ = bound; }
  bool isBindToSingleConnection() const { return isBoundToSingleConnection_; }

  // Adds the fragment's payload (its bytes from offset 22 up to its frame length) after this frame's last
  // byte and adds their count to this frame's length; the index does not move. An owning message grows its
  // buffer by doubling; a view must have room already (IllegalStateException). IOException when the
  // fragment's header is not a fragment's (data offset other than 22, frame length outside its bytes) or
  // the joined length would pass the int32 range.
  void append(const ClientMessage* fragment);
  // Grows an owned buffer to hold `size` bytes (by doubling, as append does); a view is left as it is.
  void ensureBufferSize(int32_t size);
  // `current` doubled until it reaches `requested` (at least once); capped at the int32 maximum.
  static int32_t findSuitableCapacity(int32_t requested, int32_t current);

  // Typed fields. Every write stores the field at the index and moves past it; every read takes the field
  // at the index and moves past it (MessageField.h gives the wire forms). A pointer value is the nullable
  // form (null writes the byte 1; else 0 and the value); a vector is a list (int32 count, then the items);
  // a pair is its two values. Writes REQUIRE a frame sized with calculateDataSize (IllegalStateException
  // otherwise); reads throw IOException for a field that runs past the frame.
  template <typename T>
  void set(const T& value);
  // A new value of the field at the index. T = std::unique_ptr<X> reads the nullable form.
  template <typename T>
  T get();
  // The nullable form: an empty pointer when the is-null byte is not 0 (only that byte is consumed).
  template <typename T>
  std::unique_ptr<T> getNullable();
  // A list of T.
  template <typename T>
  std::vector<T> getArray();
  // A list of (K, V) pairs.
  template <typename K, typename V>
  std::vector<std::pair<K, V> > getEntryArray();
  // Bytes `value` takes on the wire.
  template <typename T>
  static int32_t calculateDataSize(const T& value);

 private:
  template <typename T>
  friend struct MessageField;
  friend class ClientMessageTestPeer;

  // Reads end at the frame length, and never beyond the bytes the buffer holds.
  int32_t readLimit() const;
  // IOException naming this message when `count` more bytes do not fit before the end of the frame.
  void checkRead(int64_t count, const char* kind) const;
  // IllegalStateException when `count` more bytes do not fit the buffer: a codec sized the frame wrong.
  void checkWrite(int64_t count) const;
  // An int32 count of items that take at least `minItemSize` bytes each; refused when negative or when
  // the items cannot fit in the rest of the frame.
  int32_t readCount(int32_t minItemSize, const char* kind);
  [[noreturn]] void throwMalformed(const std::string& problem) const;
  // Replaces the owned buffer by one of `size` bytes holding as many of the old bytes as fit; the rest is
  // not initialized.
  void reallocate(int32_t size);

  // The owned buffer, held by ownedBuffer_ until it is shared, then by sharedBuffer_.
  std::unique_ptr<byte[]> ownedBuffer_;
  std::shared_ptr<byte> sharedBuffer_;
  int32_t allocated_;  // bytes of the owned buffer
  bool isOwner_;
  bool retryable_;
  bool isBoundToSingleConnection_;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#include "korvane/client/protocol/ClientMessage-inl.h"
#include "korvane/client/protocol/MessageField.h"

#endif  // KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_H_
