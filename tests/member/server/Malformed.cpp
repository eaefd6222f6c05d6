// Builds malformed frames from a good reply.
#include "member/server/Malformed.h"

#include <string>

#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

namespace {
// Turns a well-formed reply into bytes that break the framing or the payload in one chosen way.
// malformedBytes() works on a copy: some kinds change the frame's fields or payload and then
// serialise it, others serialise first and patch or cut the bytes, and the error kinds build a new
// frame under the reply's correlation id. The result is raw bytes, possibly several frames or less
// than one, to be written as they are.
constexpr int64_t kForeignIdOffset = 1000000;
constexpr int32_t kNeverCompletedLength = 1 << 20;
constexpr size_t kCutHeaderBytes = 10;

// Writes little-endian: 12 becomes 0c 00 00 00. A buffer too short for the field is first extended
// with zeros.
void setInt32(Bytes& b, size_t offset, int32_t value) {
  if (b.size() < offset + 4) b.resize(offset + 4, 0);
  for (size_t i = 0; i < 4; ++i)
    b[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

void setLength(Bytes& b, int32_t length) { setInt32(b, 0, length); }

Bytes append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An error reply to `reply` whose payload is the error code 29 followed by `rest`.
Bytes errorReply(const Frame& reply, const Bytes& rest) {
  PayloadWriter w;
  w.u32(29);
  w.raw(rest.data(), rest.size());
  return Frame::make(ErrorInfo::kType, reply.correlationId, w.take()).toBytes();
}
}  // namespace

Bytes headerBytes(int32_t frameLength, uint8_t flags, uint16_t type, int64_t correlationId) {
  Bytes b(kHeaderSize);
  // The partition id is -1 and the data offset is the header size, so only the caller's arguments
  // can make the header odd.
  writeHeader(b.data(), frameLength, kVersion, flags, type, correlationId, -1, kHeaderSize);
  return b;
}

Bytes firstFragments(int count, int64_t firstCorrelationId, size_t payloadSize) {
  Bytes out;
  out.reserve(static_cast<size_t>(count) * (kHeaderSize + payloadSize));
  for (int i = 0; i < count; ++i) {
    Frame f = Frame::make(104, firstCorrelationId + i, Bytes(payloadSize, 0));
    // Begin without end marks each frame as the start of a message whose rest never follows.
    f.flags = kFlagBegin;
    const Bytes b = f.toBytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes malformedBytes(const Frame& reply, Malformed kind) {
  Frame f = reply;
  switch (kind) {
    case Malformed::kLengthBelowHeader: {
      Bytes b = f.toBytes();
      // Patched after serialising, so the bytes that follow keep their real number and only the
      // announced length is wrong.
      setLength(b, 12);
      return b;
    }
    case Malformed::kNegativeLength: {
      Bytes b = f.toBytes();
      setLength(b, -5);
      return b;
    }
    case Malformed::kHugeLength: {
      Bytes b = f.toBytes();
      setLength(b, 0x7ffffff0);
      return b;
    }
    case Malformed::kDataOffsetPastLength: {
      // With an 8-byte payload the offset is 22 + 8 + 10 = 40 in a frame of 30 bytes.
      f.dataOffset = static_cast<uint16_t>(kHeaderSize + f.payload.size() + 10);
      return f.toBytes();
    }
    case Malformed::kCountPastEnd: {
      PayloadWriter w;
      w.u32(0x00ffffff);
      w.u8(1);
      w.u8(2);
      f.payload = w.take();
      return f.toBytes();
    }
    case Malformed::kNegativeCount: {
      PayloadWriter w;
      w.u32(static_cast<uint32_t>(-3));
      w.u32(0);
      f.payload = w.take();
      return f.toBytes();
    }
    case Malformed::kShortBlob: {
      PayloadWriter w;
      w.u8(0);
      w.u32(5);
      for (uint8_t i = 0; i < 5; ++i) w.u8(i);
      f.payload = w.take();
      return f.toBytes();
    }
    case Malformed::kTruncatedPayload: {
      // Half of a payload of 0 or 1 bytes would be empty, so another malformed kind stands in.
      // Otherwise the half rounds down: 7 bytes become 3.
      if (f.payload.size() < 2) return malformedBytes(reply, Malformed::kCountPastEnd);
      f.payload.resize(f.payload.size() / 2);
      return f.toBytes();
    }
    case Malformed::kUnknownCorrelationId:
      f.correlationId += kForeignIdOffset;
      return f.toBytes();
    case Malformed::kLastFragmentUnknownId: {
      Frame last = f;
      // The event flag is kept, so the stray fragment differs from the reply's kind only in its
      // fragment bits and id.
      last.flags = static_cast<uint8_t>(kFlagEnd | (f.flags & kFlagEvent));
      last.correlationId += kForeignIdOffset;
      return append(last.toBytes(), f.toBytes());
    }
    case Malformed::kRepeatedFirstFragment: {
      Frame whole = f;
      // Two bytes at least, so that each of the two fragments has something to carry.
      if (whole.payload.size() < 2) whole.payload.resize(2, 0);
      std::vector<Frame> parts = fragment(whole, 2);
      return append(append(parts[0].toBytes(), parts[0].toBytes()), parts[1].toBytes());
    }
    case Malformed::kErrorHugeStackTrace: {
      PayloadWriter w;
      write(w, std::string("E"));
      w.u8(1);
      w.u32(0x7fffffff);
      return errorReply(f, w.take());
    }
    case Malformed::kErrorNamePastEnd: {
      PayloadWriter w;
      // Announces 1000 bytes of name but supplies three.
      w.u32(1000);
      w.raw(reinterpret_cast<const uint8_t*>("Exc"), 3);
      return errorReply(f, w.take());
    }
    case Malformed::kErrorNegativeName: {
      PayloadWriter w;
      w.u32(static_cast<uint32_t>(-7));
      w.u8(1);
      w.u32(0);
      w.u32(static_cast<uint32_t>(-1));
      w.u8(1);
      return errorReply(f, w.take());
    }
    case Malformed::kNeverCompleted:
      // The header goes out with the real payload behind it; the bytes up to the announced 1048576
      // are never sent.
      return append(headerBytes(kNeverCompletedLength, f.flags, f.type, f.correlationId), f.payload);
    case Malformed::kCutInHeader: {
      Bytes b = f.toBytes();
      b.resize(kCutHeaderBytes);
      return b;
    }
    case Malformed::kHugeCount:
      setInt32(f.payload, 0, 0x7fffffff);
      return f.toBytes();
    case Malformed::kInnerLengthPastEnd:
      // Offset 4 skips the first int32, which stays as it was. A payload shorter than 8 bytes
      // grows to 8.
      setInt32(f.payload, 4, 0x00ffffff);
      return f.toBytes();
  }
  return f.toBytes();
}

}  // namespace testmember
}  // namespace korvane
