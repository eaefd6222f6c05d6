// ClientMessageBuilder: cuts a connection's bytes into frames and joins fragmented messages.
#ifndef KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGEBUILDER_H_
#define KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGEBUILDER_H_

#include <cstdint>
#include <map>
#include <memory>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/util/Byte.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class ByteBuffer;
}
namespace client {
namespace connection {
class Connection;
}
namespace protocol {

class ClientMessageBuilderTestPeer;

// Fed whatever a socket read produced; keeps a partly received frame between calls and hands every
// complete message, with ownership, to the handler. A frame's bytes are copied once, from the read buffer
// into the frame's own buffer, or received straight into it (frameSpace). One thread at a time, but for
// close(), which any thread may call: the partial messages are guarded for it (whole messages never take
// the lock).
class ClientMessageBuilder {
 public:
  // The largest frame accepted, and the largest message joined from fragments. A peer announcing more would
  // make every later byte of the connection part of one frame that never completes, so such a stream is
  // refused as malformed.
  static constexpr int32_t MAX_FRAME_LENGTH = 256 * 1024 * 1024;
  // At most this many messages of one connection are partly received at a time. A member sends the
  // fragments of one message one after another, so it keeps a handful open at most.
  static constexpr size_t kMaxPartialMessages = 1024;
  // The partial messages of all of a client's connections hold together at most this many bytes (their
  // joined lengths, and the announced length of a fragment being received), counted in the budget its
  // builders share. Past either cap the stream is refused as malformed.
  static constexpr int64_t kMaxPartialBytes = MAX_FRAME_LENGTH;

  // Both references are borrowed and must outlive the builder. Fragments reserve their bytes from `budget`,
  // shared with the client's other builders; without one the builder has a budget of kMaxPartialBytes of
  // its own.
  ClientMessageBuilder(IMessageHandler& handler, connection::Connection& connection,
                       std::shared_ptr<PartialMessageBudget> budget = nullptr);
  // Frees the partial messages and the frame being filled, and gives their bytes back.
  virtual ~ClientMessageBuilder();

  ClientMessageBuilder(const ClientMessageBuilder&) = delete;
  ClientMessageBuilder& operator=(const ClientMessageBuilder&) = delete;

  // Consumes bytes from the buffer's position into the current frame. True when a complete frame was dealt
  // with (handed over, or filed or joined as a fragment), so the caller may call again at once; false
  // when more bytes are needed (fewer than 22 bytes of a new frame are not consumed). IOException for a
  // frame length below 22 or above MAX_FRAME_LENGTH, a fragment past one of the caps (refused on its
  // header, before any of its bytes are taken) or a malformed fragment; the builder is then between
  // frames. The handler's exceptions pass, the message being the handler's already.
  bool onData(util::ByteBuffer& buffer);
  // Drops a partly filled frame; the partial messages stay.
  void reset();
  // For a connection that closes, from any thread: frees the partial messages and gives back every byte
  // they and the frame being received hold in the budget. Later fragments are refused (IOException); whole
  // messages still pass. The frame being received, if any, is freed by its reading thread (reset,
  // destruction), which may be using it now. A second call does nothing.
  void close();
  // Whether a frame has begun and is not complete yet.
  bool isWithinFrame() const { return currentMessage_ != nullptr; }
  // Bytes of the frame being filled that have not arrived yet; 0 between frames.
  int32_t bytesMissing() const { return currentMessage_ ? frameLength_ - bytesFilled_ : 0; }

  // The rest of a long frame is received straight into its own buffer, without the read buffer: where the
  // next bytes go, and in `*room` how many fit there now (1 to bytesMissing(); the frame's buffer grows
  // in its bounded steps when full). REQUIRES isWithinFrame().
  byte* frameSpace(int32_t* room);
  // Takes `count` bytes (1 to the room given) received into frameSpace(). When they complete the frame it
  // is dealt with as onData deals with it, with the same exceptions, and the result is true.
  bool onFrameBytes(int32_t count);

 private:
  friend class ClientMessageBuilderTestPeer;

  // Files a first fragment under its correlation id, replacing (and freeing) one filed before. Only for a
  // frame whose header checkFrame passed, which reserved its bytes.
  void addToPartialMessages(std::unique_ptr<ClientMessage> message);
  // Appends the fragment to the message filed under its correlation id; with FLAG_END_FRAGMENT the joined
  // message is unfiled and handed over, and the result is true. A fragment of no filed message is dropped
  // (false). The fragment itself is freed in every case. Only for a frame whose header checkFrame passed.
  bool appendExistingPartialMessage(std::unique_ptr<ClientMessage> fragment);

  typedef std::map<int64_t, std::unique_ptr<ClientMessage> > PartialMessages;

  // Refuses, with IOException, a frame whose header announces what no frame may be, or a fragment that
  // would take its message past the largest frame, or the partial messages past their caps. For a
  // fragment, reserves in the budget what dealing with it will add to the partial messages. The one check
  // before a frame's buffer is made.
  void checkFrame(const ClientMessage& header);
  // The part of checkFrame for a fragment.
  void checkFragment(const ClientMessage& header) KORVANE_REQUIRES(partialLock_);
  // Hands the completed current frame over, or files or joins it as a fragment.
  void dealWithFrame();
  // The partial messages change by `added` bytes (negative when they shrink) as the current frame is dealt
  // with: the budget keeps that much of the frame's reservation and takes the rest back.
  void settle(int64_t added) KORVANE_REQUIRES(partialLock_);
  // Gives back what is reserved for the current frame.
  void releaseFrameReservation();

  // Guards the partial messages against close() on another thread.
  util::Mutex partialLock_;
  PartialMessages partialMessages_ KORVANE_GUARDED_BY(partialLock_);
  ClientMessage headerView_;
  std::unique_ptr<ClientMessage> currentMessage_;
  IMessageHandler& messageHandler_;
  connection::Connection& connection_;
  const std::shared_ptr<PartialMessageBudget> budget_;
  int32_t frameLength_;
  int32_t bytesFilled_;
  // The frame lengths of the partial messages, summed: what they hold in the budget.
  int64_t partialBytes_ KORVANE_GUARDED_BY(partialLock_);
  // What the current frame holds in the budget: what its header said dealing with it would add.
  int64_t frameReserved_ KORVANE_GUARDED_BY(partialLock_);
  bool closed_ KORVANE_GUARDED_BY(partialLock_);
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGEBUILDER_H_
