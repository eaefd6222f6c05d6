// Test helper: writes client protocol frames byte by byte, independently of ClientMessage, and reads the
// internals of messages and builders.
#ifndef KORVANE_TESTS_UNIT_PROTOCOL_FRAMEBYTES_H_
#define KORVANE_TESTS_UNIT_PROTOCOL_FRAMEBYTES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/util/Byte.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace protocol {

typedef std::vector<korvane::byte> Bytes;

class ClientMessageTestPeer {
 public:
  static int32_t index(const ClientMessage& message) { return message.index_; }
  static int32_t capacity(const ClientMessage& message) { return message.capacity_; }
  static int32_t allocated(const ClientMessage& message) { return message.allocated_; }
  static const korvane::byte* buffer(const ClientMessage& message) { return message.buffer_; }
};

class ClientMessageBuilderTestPeer {
 public:
  static size_t partialCount(const ClientMessageBuilder& builder) KORVANE_NO_THREAD_SAFETY_ANALYSIS {
    return builder.partialMessages_.size();
  }
  static const ClientMessage* current(const ClientMessageBuilder& builder) {
    return builder.currentMessage_.get();
  }
};

namespace testing {

// A frame under construction: header first, then fields; bytes() fills in the frame length.
class FrameBytes {
 public:
  explicit FrameBytes(uint16_t type, int64_t correlationId = 0, uint8_t flags = 0xC0,
                      int32_t partitionId = -1) {
    int32(0);
    u8(1);
    u8(flags);
    u16(type);
    int64(correlationId);
    int32(partitionId);
    u16(22);
  }

  FrameBytes& u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  FrameBytes& u16(uint16_t value) { return little(value, 2); }
  FrameBytes& int32(int32_t value) { return little(static_cast<uint32_t>(value), 4); }
  FrameBytes& int64(int64_t value) { return little(static_cast<uint64_t>(value), 8); }
  FrameBytes& boolean(bool value) { return u8(value ? 1 : 0); }
  FrameBytes& string(const std::string& value) {
    int32(static_cast<int32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  FrameBytes& nullString(const std::string* value) {
    if (value == nullptr) {
      return u8(1);
    }
    u8(0);
    return string(*value);
  }
  FrameBytes& raw(const Bytes& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  // A blob field: int32 count, then the bytes.
  FrameBytes& blob(const Bytes& value) {
    int32(static_cast<int32_t>(value.size()));
    return raw(value);
  }
  FrameBytes& address(const std::string& host, int32_t port) { return string(host).int32(port); }

  // The frame with its length field set to the byte count (or to `lengthField` when given).
  Bytes bytes() const { return bytes(static_cast<int32_t>(bytes_.size())); }
  Bytes bytes(int32_t lengthField) const {
    Bytes result = bytes_;
    for (int i = 0; i < 4; ++i) {
      result[static_cast<size_t>(i)] =
          static_cast<korvane::byte>(static_cast<uint32_t>(lengthField) >> (8 * i));
    }
    return result;
  }

  // A readable message owning a copy of the frame (lengths as written, even when they lie).
  std::unique_ptr<ClientMessage> message() const { return toMessage(bytes()); }

  static std::unique_ptr<ClientMessage> toMessage(const Bytes& frame) {
    korvane::byte* copy = new korvane::byte[frame.size()];
    std::memcpy(copy, frame.data(), frame.size());
    std::unique_ptr<ClientMessage> message(new ClientMessage());
    message->wrapForDecode(copy, static_cast<int32_t>(frame.size()), true);
    return message;
  }

 private:
  FrameBytes& little(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      bytes_.push_back(static_cast<korvane::byte>(value >> (8 * i)));
    }
    return *this;
  }

  Bytes bytes_;
};

// The bytes of a message, from its buffer start up to its frame length.
inline Bytes frameOf(const ClientMessage& message) {
  const korvane::byte* start = ClientMessageTestPeer::buffer(message);
  return Bytes(start, start + message.getFrameLength());
}

// A serialized value blob of `size` bytes (8-byte header, then a counting payload).
inline Bytes blobOf(size_t size, korvane::byte first = 0) {
  Bytes blob(size);
  for (size_t i = 0; i < size; ++i) {
    blob[i] = static_cast<korvane::byte>(first + i);
  }
  return blob;
}

}  // namespace testing
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_PROTOCOL_FRAMEBYTES_H_
