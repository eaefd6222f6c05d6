// One frame of the client protocol: the 22-byte little-endian header and the payload.
#ifndef KORVANE_TESTMEMBER_WIRE_FRAME_H_
#define KORVANE_TESTMEMBER_WIRE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "member/wire/Bytes.h"
#include "member/wire/PayloadWriter.h"

namespace korvane {
namespace testmember {

constexpr size_t kHeaderSize = 22;
constexpr uint8_t kVersion = 1;
constexpr uint8_t kFlagBegin = 0x80;
constexpr uint8_t kFlagEnd = 0x40;
constexpr uint8_t kFlagWhole = 0xC0;
constexpr uint8_t kFlagEvent = 0x01;
constexpr uint8_t kPreamble[3] = {0x43, 0x42, 0x32};  // "CB2"

// Header fields are kept as received; toBytes() writes frameLength from the payload unless told otherwise.
struct Frame {
  uint8_t version = kVersion;
  uint8_t flags = kFlagWhole;
  uint16_t type = 0;
  int64_t correlationId = 0;
  int32_t partitionId = -1;
  uint16_t dataOffset = kHeaderSize;
  int32_t frameLength = 0;  // as received; ignored by toBytes()
  Bytes payload;

  // A whole frame (flags 0xC0, partition -1) of the given type and correlation id.
  static Frame make(uint16_t type, int64_t correlationId, Bytes payload);
  // The same, from a struct with kType and encode() (the generated codecs).
  template <typename Message>
  static Frame of(const Message& m, int64_t correlationId) {
    PayloadWriter w;
    m.encode(w);
    return make(Message::kType, correlationId, w.take());
  }

  // The header with frame length 22 + payload size, then the payload.
  Bytes toBytes() const;
};

// Writes a 22-byte header at out[0..21].
void writeHeader(uint8_t* out, int32_t frameLength, uint8_t version, uint8_t flags, uint16_t type,
                 int64_t correlationId, int32_t partitionId, uint16_t dataOffset);

// Reads the header from 22 bytes; the payload stays empty. Checks nothing.
Frame readHeader(const uint8_t* in);

// Splits a whole frame into `parts` fragments with the same header fields (flags 0x80 / 0x00 / 0x40, keeping
// the event bit on every fragment). parts <= 1 or a payload too short to split gives the frame itself.
std::vector<Frame> fragment(const Frame& whole, int parts);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_FRAME_H_
