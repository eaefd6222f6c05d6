// Stream framing with bounds checks, and fragment joining.
#include "member/wire/FrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvane {
namespace testmember {

void FrameAssembler::feed(const uint8_t* data, size_t n) {
  compact();
  buffer_.insert(buffer_.end(), data, data + n);
}

void FrameAssembler::compact() {
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

bool FrameAssembler::preambleDone() {
  if (!preamblePending_) return true;
  if (buffered() < 3) return false;
  if (std::memcmp(buffer_.data() + start_, kPreamble, 3) != 0) {
    throw MalformedFrame("wrong protocol preamble");
  }
  start_ += 3;
  preamblePending_ = false;
  return true;
}

std::optional<Frame> FrameAssembler::next() {
  if (straight_) {
    if (straightFilled_ < straight_->payload.size()) return std::nullopt;
    std::optional<Frame> whole = std::move(straight_);
    straight_.reset();
    return whole;
  }
  if (!preambleDone() || buffered() < kHeaderSize) return std::nullopt;
  const uint8_t* at = buffer_.data() + start_;
  Frame f = readHeader(at);
  if (f.frameLength < static_cast<int32_t>(kHeaderSize) || f.frameLength > maxFrameLength_) {
    throw MalformedFrame("frame length " + std::to_string(f.frameLength) + " out of range");
  }
  if (f.dataOffset < kHeaderSize || f.dataOffset > f.frameLength) {
    throw MalformedFrame("data offset " + std::to_string(f.dataOffset) + " outside frame of length " +
                         std::to_string(f.frameLength));
  }
  size_t length = static_cast<size_t>(f.frameLength);
  if (buffered() < length) {
    if (length < kStraightFrom || length > kStraightUpTo || f.dataOffset != kHeaderSize) return std::nullopt;
    f.payload.resize(length - kHeaderSize);
    straightFilled_ = buffered() - kHeaderSize;
    std::copy(at + kHeaderSize, at + buffered(), f.payload.begin());
    buffer_.clear();
    start_ = 0;
    straight_ = std::move(f);
    return std::nullopt;
  }
  f.payload.assign(at + f.dataOffset, at + length);
  start_ += length;
  return f;
}

std::pair<uint8_t*, size_t> FrameAssembler::space() {
  if (!straight_) return {nullptr, 0};
  return {straight_->payload.data() + straightFilled_, straight_->payload.size() - straightFilled_};
}

void FrameAssembler::received(size_t n) { straightFilled_ += n; }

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
  whole.frameLength = static_cast<int32_t>(kHeaderSize + whole.payload.size());
  return whole;
}

}  // namespace testmember
}  // namespace korvane
