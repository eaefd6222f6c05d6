// Frame header encoding and fragment splitting.
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

namespace {
// Lowest byte first whatever the host's byte order, so 0x1234 at width 2 gives 34 12. Bits of v
// above width * 8 are dropped.
void putLe(uint8_t* out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Starts at the last byte because that one is the most significant. The result is zero-extended,
// so readHeader narrows it to a signed type to get negative values back.
uint64_t getLe(const uint8_t* in, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
}  // namespace

Frame Frame::make(uint16_t type, int64_t correlationId, Bytes payload) {
  Frame f;
  f.type = type;
  f.correlationId = correlationId;
  f.payload = std::move(payload);
  // The length counts the header too: a 10-byte payload gives 32.
  f.frameLength = static_cast<int32_t>(kHeaderSize + f.payload.size());
  return f;
}

Bytes Frame::toBytes() const {
  // Sized in full first because writeHeader writes in place and needs 22 bytes to exist. The
  // length sent is that of out, so a stale frameLength field has no effect.
  Bytes out(kHeaderSize + payload.size());
  writeHeader(out.data(), static_cast<int32_t>(out.size()), version, flags, type, correlationId, partitionId,
              dataOffset);
  std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
  return out;
}

void writeHeader(uint8_t* out, int32_t frameLength, uint8_t version, uint8_t flags, uint16_t type,
                 int64_t correlationId, int32_t partitionId, uint16_t dataOffset) {
  putLe(out, static_cast<uint32_t>(frameLength), 4);
  out[4] = version;
  out[5] = flags;
  putLe(out + 6, type, 2);
  putLe(out + 8, static_cast<uint64_t>(correlationId), 8);
  // Partition -1 goes out as FF FF FF FF, and readHeader turns that back into -1 through the cast
  // to int32_t.
  putLe(out + 16, static_cast<uint32_t>(partitionId), 4);
  putLe(out + 20, dataOffset, 2);
}

Frame readHeader(const uint8_t* in) {
  Frame f;
  f.frameLength = static_cast<int32_t>(static_cast<uint32_t>(getLe(in, 4)));
  f.version = in[4];
  f.flags = in[5];
  f.type = static_cast<uint16_t>(getLe(in + 6, 2));
  f.correlationId = static_cast<int64_t>(getLe(in + 8, 8));
  f.partitionId = static_cast<int32_t>(static_cast<uint32_t>(getLe(in + 16, 4)));
  f.dataOffset = static_cast<uint16_t>(getLe(in + 20, 2));
  return f;
}

std::vector<Frame> fragment(const Frame& whole, int parts) {
  size_t n = whole.payload.size();
  // With fewer payload bytes than parts, chunk would be 0 and the leading fragments would be
  // empty.
  if (parts <= 1 || n < static_cast<size_t>(parts)) return {whole};
  std::vector<Frame> out;
  size_t chunk = n / static_cast<size_t>(parts);
  size_t at = 0;
  uint8_t event = whole.flags & kFlagEvent;
  for (int i = 0; i < parts; ++i) {
    // The last fragment takes the remainder of the division: 10 bytes in 3 parts become 3, 3 and
    // 4.
    size_t len = (i == parts - 1) ? n - at : chunk;
    Frame f = whole;
    f.payload.assign(whole.payload.begin() + static_cast<std::ptrdiff_t>(at),
                     whole.payload.begin() + static_cast<std::ptrdiff_t>(at + len));
    // Flags are rebuilt from the fragment's place, not copied: the whole frame's begin and end
    // bits on each piece would make FragmentJoiner pass every one through as a complete message.
    f.flags = static_cast<uint8_t>((i == 0 ? kFlagBegin : 0) | (i == parts - 1 ? kFlagEnd : 0) | event);
    f.frameLength = static_cast<int32_t>(kHeaderSize + len);
    out.push_back(std::move(f));
    at += len;
  }
  return out;
}

}  // namespace testmember
}  // namespace korvane
