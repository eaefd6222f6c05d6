// Cuts a byte stream into frames: optionally the 3-byte preamble first, then frames by their length field.
#ifndef KORVANE_TESTMEMBER_WIRE_FRAMEASSEMBLER_H_
#define KORVANE_TESTMEMBER_WIRE_FRAMEASSEMBLER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "member/wire/Bytes.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// Not thread-safe: one reader feeds it. Refuses (throws MalformedFrame) a frame length below 22 or above
// maxFrameLength, and a data offset outside [22, frame length], before allocating anything for the frame.
//
// A frame of kStraightFrom to kStraightUpTo bytes whose header is in but not its whole payload gets its
// payload buffer at once, takes the payload bytes buffered so far, and has the rest received straight into
// it (space() and received()), so that a large value is copied once, by the kernel. Longer frames are
// buffered as their bytes arrive.
class FrameAssembler {
 public:
  static constexpr int32_t kDefaultMaxFrameLength = 64 * 1024 * 1024;
  static constexpr size_t kStraightFrom = 64 * 1024;
  static constexpr size_t kStraightUpTo = 64 * 1024 * 1024;

  explicit FrameAssembler(bool expectPreamble, int32_t maxFrameLength = kDefaultMaxFrameLength)
      : preamblePending_(expectPreamble), maxFrameLength_(maxFrameLength) {}

  // Appends received bytes.
  void feed(const uint8_t* data, size_t n);
  // True once the preamble has been read (or none was expected). Throws MalformedFrame on a wrong preamble.
  bool preambleDone();
  // The next complete frame, if the buffered bytes hold one. Fragments are returned as they are.
  std::optional<Frame> next();
  size_t buffered() const { return buffer_.size() - start_; }

  // Where the payload of the frame being received straight goes next, and how many bytes it still misses;
  // {nullptr, 0} when no such frame is open (then bytes are fed).
  std::pair<uint8_t*, size_t> space();
  // `n` bytes (at most the count space() gave) were received into space().
  void received(size_t n);

 private:
  void compact();

  bool preamblePending_;
  int32_t maxFrameLength_;
  Bytes buffer_;
  size_t start_ = 0;
  // The frame being received straight into its payload, and how much of the payload has arrived.
  std::optional<Frame> straight_;
  size_t straightFilled_ = 0;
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
