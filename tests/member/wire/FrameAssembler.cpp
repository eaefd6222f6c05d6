// Stream framing with bounds checks, and fragment joining.
#include "member/wire/FrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvane {
namespace testmember {

// Bytes go first to the frame in direct_ until its payload is full; the rest starts the next frame
// and is buffered. When direct_ is already full but not yet collected by next(), take is 0 and
// everything is buffered.
void FrameAssembler::feed(const uint8_t* data, size_t n) {
  if (direct_) {
    const size_t take = std::min(n, directSize_ - direct_->payload.size());
    direct_->payload.insert(direct_->payload.end(), data, data + take);
    data += take;
    n -= take;
    if (n == 0) return;
  }
  compact();
  buffer_.insert(buffer_.end(), data, data + n);
}

void FrameAssembler::compact() {
  // Moves the unread bytes down only once the consumed part is at least half the buffer, so an
  // erase never shifts more bytes than were consumed. With 10 of 30 consumed nothing moves; with
  // 15 of 30 it does.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

bool FrameAssembler::preambleDone() {
  if (!preamblePending_) return true;
  // A preamble split over several feeds consumes nothing until all three bytes are in.
  if (buffered() < 3) return false;
  if (std::memcmp(buffer_.data() + start_, kPreamble, 3) != 0) {
    throw MalformedFrame("wrong protocol preamble");
  }
  start_ += 3;
  preamblePending_ = false;
  return true;
}

std::optional<Frame> FrameAssembler::next() {
  if (direct_) {
    if (direct_->payload.size() < directSize_) return std::nullopt;
    std::optional<Frame> whole = std::move(direct_);
    // A moved-from optional still holds a value, so without the reset feed() would go on treating
    // this frame as the one being filled.
    direct_.reset();
    return whole;
  }
  if (!preambleDone() || buffered() < kHeaderSize) return std::nullopt;
  const uint8_t* at = buffer_.data() + start_;
  Frame f = readHeader(at);
  // Checked while still signed: a negative length cast to size_t would become huge.
  if (f.frameLength < static_cast<int32_t>(kHeaderSize) || f.frameLength > maxFrameLength_) {
    throw MalformedFrame("frame length " + std::to_string(f.frameLength) + " out of range");
  }
  if (f.dataOffset < kHeaderSize || f.dataOffset > f.frameLength) {
    throw MalformedFrame("data offset " + std::to_string(f.dataOffset) + " outside frame of length " +
                         std::to_string(f.frameLength));
  }
  size_t length = static_cast<size_t>(f.frameLength);
  if (buffered() < length) {
    // Frames that don't qualify stay in the buffer, and their header is parsed again on the next
    // call.
    if (length < kDirectFrom || length > kDirectUpTo || f.dataOffset != kHeaderSize) return std::nullopt;
    directSize_ = length - kHeaderSize;
    f.payload.reserve(directSize_);
    // The frame is incomplete, so everything buffered after the header belongs to it and the
    // buffer can be emptied without losing a later frame.
    f.payload.assign(at + kHeaderSize, at + buffered());
    buffer_.clear();
    start_ = 0;
    direct_ = std::move(f);
    return std::nullopt;
  }
  // Bytes between the header and the data offset are left out of the payload, but start_ still
  // moves past the whole frame.
  f.payload.assign(at + f.dataOffset, at + length);
  start_ += length;
  return f;
}

std::optional<Frame> FragmentJoiner::add(Frame f) {
  bool begin = (f.flags & kFlagBegin) != 0;
  bool end = (f.flags & kFlagEnd) != 0;
  if (begin && end) return f;
  if (begin) {
    partial_[f.correlationId] = std::move(f);
    return std::nullopt;
  }
  auto it = partial_.find(f.correlationId);
  if (it == partial_.end()) return std::nullopt;
  it->second.payload.insert(it->second.payload.end(), f.payload.begin(), f.payload.end());
  if (!end) return std::nullopt;
  Frame whole = std::move(it->second);
  partial_.erase(it);
  // The first fragment's length covered only its own piece. The flags stay as that fragment had
  // them, without the end bit.
  whole.frameLength = static_cast<int32_t>(kHeaderSize + whole.payload.size());
  return whole;
}

}  // namespace testmember
}  // namespace korvane
