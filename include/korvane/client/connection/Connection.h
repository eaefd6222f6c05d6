// One TCP connection to one member: its socket, its read and write handlers and its blocking-read state.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTION_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTION_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/Socket.h"
#include "korvane/client/connection/ReadHandler.h"
#include "korvane/client/connection/WriteHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Byte.h"
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/Closeable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace spi {
class ClientContext;
}
namespace connection {

class CallPromise;
class ConnectionTestPeer;
class InSelector;
class OutSelector;

// Shared: the connection tables, the owner-connection holder, call futures and the invocation service's
// call tables hold it by shared pointer; the last holder destroys it, which releases the descriptor.
//
// An ordinary connection is read and written blocking only during its handshake; then "kv.inListener" reads
// it, and a request is written with one non-blocking send by its caller when the connection is idle, else by
// "kv.outListener", which also finishes every partial write. The owner connection stays blocking and only
// "kv.clusterListenerThread" reads and writes it.
class Connection : public util::Closeable,
                   public protocol::IMessageHandler,
                   public boost::enable_shared_from_this<Connection> {
 public:
  // Resolves `address` and makes the socket, not yet connected. Borrows the context and both selectors,
  // which outlive the connection. Throws IOException when the address does not resolve.
  Connection(const Address& address, spi::ClientContext& clientContext, InSelector& iListener,
             OutSelector& oListener, bool isOwner);
  // Marks the connection not live without any step of `close`; the socket's destructor releases the
  // descriptor.
  ~Connection() override;

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Acts once, from any thread: logs the WARNING line; for an ordinary connection takes both handlers out
  // of the selectors, drops its write queue and files it out of the connection manager's tables; shuts the
  // socket down (waking any blocked reader); gives back the bytes of the messages partly received; then,
  // for an ordinary connection, lets the invocation service resend or fail the calls pending on it. Never
  // throws.
  void close() override;

  // Keeps `message` as the answer of the blocking read in progress (the connection's own builder calls it).
  void handleMessage(Connection& connection, std::unique_ptr<protocol::ClientMessage> message) override;

  // Connects the socket. Throws IOException from "Socket::connect" with the system's text on failure.
  void connect(int timeoutInMillis);

  // Sends `bytes` blocking (the protocol preamble).
  void init(const std::vector<byte>& bytes);

  // Hands the promise's request to the write handler and returns at once: sent on the calling thread
  // when the connection is idle, else queued for "kv.outListener" (see WriteHandler::enqueueData); the
  // promise keeps the request alive until written. Throws IOException when the write selector cannot be
  // woken (the request stays queued). REQUIRES: an ordinary connection that has passed its handshake.
  void write(const boost::shared_ptr<CallPromise>& promise);

  // Sets the flags to a whole message and sends the whole frame on the caller's thread.
  void writeBlocking(protocol::ClientMessage& message);

  // Reads frames blocking until one complete message has arrived and returns it. With a non-negative
  // `timeoutInMillis` the whole read is bounded by it; with a non-negative `frameTimeoutInMillis` each
  // frame is bounded by that from its first byte on, however long the wait for that byte. Running out throws
  // IOException from "Connection::readBlocking"; so does a frame the builder refuses (a length that cannot
  // be a frame, a fragment past the caps), on its header.
  std::unique_ptr<protocol::ClientMessage> readBlocking(int timeoutInMillis = -1,
                                                        int frameTimeoutInMillis = -1);

  // `writeBlocking`, then `readBlocking(timeoutInMillis)`.
  std::unique_ptr<protocol::ClientMessage> sendAndReceive(protocol::ClientMessage& message,
                                                          int timeoutInMillis = -1);

  // Only the first call after a heart-beating period acts: clears the flag, logs the WARNING line and lets
  // the connection manager react. "kv.heartbeater" only.
  void heartBeatingFailed();
  void heartBeatingSucceed() { heartBeating_ = true; }
  bool isHeartBeating() const { return heartBeating_; }

  // Set from construction until `close` (or destruction); read directly by request senders.
  util::AtomicBoolean live;

  // Whole seconds (platform clock) of the last read event that completed a frame; only complete frames
  // count as life, since bytes of a frame that never completes say nothing about the member.
  time_t lastRead();
  // After a read event: `completedFrame` when it completed at least one frame, `withinFrame` when it left
  // a frame (or a frame's header) unfinished. "kv.inListener" only.
  void onRead(bool completedFrame, bool withinFrame);
  // Whether a frame was left unfinished by a read event before `before` (whole seconds, platform clock)
  // and is unfinished still.
  bool isFrameUnfinishedSince(time_t before);

  Socket& getSocket() { return *socket_; }
  const Socket& getSocket() const { return *socket_; }
  // The member's own address once authenticated, else the address dialled. Valid while the connection lives.
  const Address& getRemoteEndpoint() const { return socket_->getRemoteEndpoint(); }
  void setRemoteEndpoint(const Address& address) { socket_->setRemoteEndpoint(address); }
  ReadHandler& getReadHandler() { return readHandler_; }
  WriteHandler& getWriteHandler() { return writeHandler_; }
  int getConnectionId() const { return connectionId_; }
  void setConnectionId(int connectionId) { connectionId_ = connectionId; }
  bool isOwnerConnection() const { return ownerConnection_; }
  void setAsOwnerConnection(bool isOwner) { ownerConnection_ = isOwner; }

 private:
  friend class ConnectionTestPeer;

  // For tests: a connection over an existing socket whose messages go to `messageHandler`; closing it
  // reaches neither a connection manager nor an invocation service. Its builders reserve from `budget`,
  // or each from one of its own when it is null.
  Connection(std::unique_ptr<Socket> socket, InSelector& iListener, OutSelector& oListener,
             protocol::IMessageHandler& messageHandler, bool isOwner,
             const std::shared_ptr<protocol::PartialMessageBudget>& budget);

  // Receives exactly `needed` more bytes into the receive buffer within `timeoutInMillis` (negative: no
  // bound); running out throws IOException with `timeoutText`.
  void receiveExactly(uint32_t needed, int timeoutInMillis, const char* timeoutText);

  util::Mutex lastReadLock_;
  time_t lastRead_ KORVANE_GUARDED_BY(lastReadLock_);
  // When the unfinished frame began to arrive; 0 between frames.
  time_t frameStartedAt_ KORVANE_GUARDED_BY(lastReadLock_);
  spi::ClientContext* clientContext_;
  std::unique_ptr<Socket> socket_;
  ReadHandler readHandler_;
  WriteHandler writeHandler_;
  bool ownerConnection_;
  util::AtomicBoolean heartBeating_;
  // Blocking-read state, used by one thread at a time (the handshake's caller or the cluster thread).
  std::vector<byte> receiveBuffer_;
  util::ByteBuffer receiveByteBuffer_;
  protocol::ClientMessageBuilder builder_;
  std::unique_ptr<protocol::ClientMessage> responseMessage_;
  int connectionId_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTION_H_
