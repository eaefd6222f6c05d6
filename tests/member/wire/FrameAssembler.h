// Cuts a byte stream into frames: optionally the 3-byte preamble first, then frames by their length field.
#ifndef KORVANE_TESTMEMBER_WIRE_FRAMEASSEMBLER_H_
#define KORVANE_TESTMEMBER_WIRE_FRAMEASSEMBLER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "member/wire/Bytes.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// Not thread-safe: one reader feeds it. Refuses (throws MalformedFrame) a frame length below 22 or above
// maxFrameLength, and a data offset outside [22, frame length], before allocating anything for the frame.
//
// A frame of kDirectFrom to kDirectUpTo bytes whose header is in but not its whole payload gets its payload
// buffer reserved at once, and every later byte fed for it goes straight there: a large value is copied once
// from the receive chunk, without growing and compacting the stream buffer. Longer frames are buffered as
// their bytes arrive.
class FrameAssembler {
 public:
  static constexpr int32_t kDefaultMaxFrameLength = 64 * 1024 * 1024;
  static constexpr size_t kDirectFrom = 64 * 1024;
  static constexpr size_t kDirectUpTo = 64 * 1024 * 1024;

  explicit FrameAssembler(bool expectPreamble, int32_t maxFrameLength = kDefaultMaxFrameLength)
      : preamblePending_(expectPreamble), maxFrameLength_(maxFrameLength) {}

  // Appends received bytes.
  void feed(const uint8_t* data, size_t n);
  // True once the preamble has been read (or none was expected). Throws MalformedFrame on a wrong preamble.
  bool preambleDone();
  // The next complete frame, if the buffered bytes hold one. Fragments are returned as they are.
  std::optional<Frame> next();
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  void compact();

  bool preamblePending_;
  int32_t maxFrameLength_;
  Bytes buffer_;
  size_t start_ = 0;
  // The frame whose payload bytes are fed straight into it, and the payload size it will have.
  std::optional<Frame> direct_;
  size_t directSize_ = 0;
};

// Joins fragments by correlation id into whole messages, keeping the first fragment's header (as the client's
// builder does). A first fragment repeating an id replaces the earlier one; a later fragment without a first
// is dropped.
class FragmentJoiner {
 public:
  // Returns the whole message when `f` completes one (or is whole itself).
  std::optional<Frame> add(Frame f);
  size_t pending() const { return partial_.size(); }

 private:
  std::map<int64_t, Frame> partial_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_FRAMEASSEMBLER_H_
