// A member connection: handshake-time blocking I/O, hand-over to the selectors, and the one-time close.
#include "korvane/client/connection/Connection.h"

#include <sys/socket.h>

#include <cstring>
#include <exception>
#include <sstream>
#include <string>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/connection/OutputSocketStream.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

const uint32_t kBufferSize = 16384;
const int32_t kFrameHeaderSize = 22;

// Milliseconds left until `deadline`, at least 0; -1 (no limit) when `timeoutInMillis` is negative.
int timeLeft(int timeoutInMillis, int64_t deadline) {
  if (timeoutInMillis < 0) {
    return -1;
  }
  const int64_t left = deadline - util::monotonicTimeMillis();
  return left > 0 ? static_cast<int>(left) : 0;
}

int32_t readLittleEndianInt32(const byte* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

}  // namespace

Connection::Connection(const Address& address, spi::ClientContext& clientContext, InSelector& iListener,
                       OutSelector& oListener, bool isOwner)
    : live(true),
      lastRead_(std::time(nullptr)),
      frameStartedAt_(0),
      clientContext_(&clientContext),
      socket_(new Socket(address)),
      readHandler_(*this, iListener, kBufferSize, clientContext),
      writeHandler_(*this, oListener, kBufferSize),
      ownerConnection_(isOwner),
      heartBeating_(true),
      receiveBuffer_(kBufferSize),
      receiveByteBuffer_(receiveBuffer_.data(), kBufferSize),
      builder_(*this, *this, clientContext.getConnectionManager().getPartialMessageBudget()),
      connectionId_(-1) {
  socket_->setRemoteEndpoint(address);
}

Connection::Connection(std::unique_ptr<Socket> socket, InSelector& iListener, OutSelector& oListener,
                       protocol::IMessageHandler& messageHandler, bool isOwner,
                       const std::shared_ptr<protocol::PartialMessageBudget>& budget)
    : live(true),
      lastRead_(std::time(nullptr)),
      frameStartedAt_(0),
      clientContext_(nullptr),
      socket_(std::move(socket)),
      readHandler_(*this, iListener, kBufferSize, messageHandler, budget),
      writeHandler_(*this, oListener, kBufferSize),
      ownerConnection_(isOwner),
      heartBeating_(true),
      receiveBuffer_(kBufferSize),
      receiveByteBuffer_(receiveBuffer_.data(), kBufferSize),
      builder_(*this, *this, budget),
      connectionId_(-1) {}

Connection::~Connection() { live = false; }

void Connection::close() {
  if (!live.compareAndSet(true, false)) {
    return;
  }
  // Whoever called, the connection lives until this close is over, even when filing it out drops the
  // last table reference.
  boost::shared_ptr<Connection> keepAlive = weak_from_this().lock();
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isEnabled(util::WARNING)) {
    std::ostringstream out;
    out << "Closing connection (id:" << connectionId_ << ") to " << getRemoteEndpoint() << " with socket id "
        << socket_->getSocketId() << (ownerConnection_ ? " as the owner connection." : ".");
    logger->warning(out.str());
  }
  if (!ownerConnection_) {
    readHandler_.deRegisterSocket();
    writeHandler_.deRegisterSocket();
    writeHandler_.clearQueue();
    if (clientContext_ != nullptr) {
      clientContext_->getConnectionManager().onConnectionClose(*this);
    }
  }
  socket_->close();
  // The connection may live on for a while, held by calls that are still being answered: what members
  // sent on it must not count against the other connections meanwhile.
  readHandler_.dropPartialMessages();
  builder_.close();
  if (!ownerConnection_ && clientContext_ != nullptr) {
    try {
      clientContext_->getInvocationService().cleanResources(*this);
    } catch (exception::IException& e) {
      logger->warning(std::string("Connection::close cleanResources failed: ") + e.what());
    } catch (std::exception& e) {
      logger->warning(std::string("Connection::close cleanResources failed: ") + e.what());
    }
  }
}

void Connection::handleMessage(Connection& /*connection*/, std::unique_ptr<protocol::ClientMessage> message) {
  if (message.get() == responseMessage_.get()) {
    message.release();
    return;
  }
  responseMessage_ = std::move(message);
}

void Connection::connect(int timeoutInMillis) {
  const int error = socket_->connect(timeoutInMillis);
  if (error != 0) {
    throw exception::IOException("Socket::connect", std::strerror(error));
  }
}

void Connection::init(const std::vector<byte>& bytes) {
  OutputSocketStream stream(*socket_);
  stream.write(bytes);
}

void Connection::write(const boost::shared_ptr<CallPromise>& promise) { writeHandler_.enqueueData(promise); }

void Connection::writeBlocking(protocol::ClientMessage& message) {
  message.setFlags(protocol::ClientMessage::FLAG_WHOLE_MESSAGE);
  const int frameLength = message.getFrameLength();
  int offset = 0;
  while (offset < frameLength) {
    const int sent = message.writeTo(*socket_, offset, frameLength);
    if (sent <= 0) {
      throw exception::IOException("Connection::writeBlocking", "Socket would block");
    }
    offset += sent;
  }
}

void Connection::receiveExactly(uint32_t needed, int timeoutInMillis, const char* timeoutText) {
  // The caller passes the time left; a negative value waits without limit.
  const int64_t deadline = util::monotonicTimeMillis() + (timeoutInMillis < 0 ? 0 : timeoutInMillis);
  uint32_t received = 0;
  while (received < needed) {
    int flags = MSG_WAITALL;
    if (timeoutInMillis >= 0) {
      int64_t left = deadline - util::monotonicTimeMillis();
      if (left <= 0 || !socket_->waitReadable(static_cast<int>(left))) {
        throw exception::IOException("Connection::readBlocking", timeoutText);
      }
      // Take what is there, so a peer that stops mid-frame cannot hold the reader past the deadline.
      flags = 0;
    }
    received += static_cast<uint32_t>(
        receiveByteBuffer_.readFrom(*socket_, static_cast<int>(needed - received), flags));
  }
}

std::unique_ptr<protocol::ClientMessage> Connection::readBlocking(int timeoutInMillis,
                                                                  int frameTimeoutInMillis) {
  const int64_t deadline = util::monotonicTimeMillis() + (timeoutInMillis < 0 ? 0 : timeoutInMillis);
  responseMessage_.reset();
  builder_.reset();
  while (!responseMessage_) {
    receiveByteBuffer_.clear();
    // Between frames only the caller's limit holds. From a frame's first byte on, the frame must also
    // complete in time: bytes of a frame that never completes say nothing about the member.
    const char* timeoutText = "Timed out waiting for the reply";
    if (frameTimeoutInMillis >= 0 && !socket_->waitReadable(timeLeft(timeoutInMillis, deadline))) {
      throw exception::IOException("Connection::readBlocking", timeoutText);
    }
    int frameTimeout = timeLeft(timeoutInMillis, deadline);
    if (frameTimeoutInMillis >= 0 && (frameTimeout < 0 || frameTimeoutInMillis < frameTimeout)) {
      frameTimeout = frameTimeoutInMillis;
      timeoutText = "A frame did not complete in time";
    }
    const int64_t frameDeadline = util::monotonicTimeMillis() + (frameTimeout < 0 ? 0 : frameTimeout);
    receiveExactly(4, timeLeft(frameTimeout, frameDeadline), timeoutText);
    const int32_t frameLength = readLittleEndianInt32(receiveBuffer_.data());
    if (frameLength < kFrameHeaderSize) {
      throw exception::IOException("Connection::readBlocking",
                                   "Invalid frame length " + std::to_string(frameLength));
    }
    // The whole header first, so that the builder refuses what no frame may be before more is waited for;
    // then exactly the frame's bytes, so that nothing of the next frame is read ahead.
    uint32_t missing = static_cast<uint32_t>(frameLength) - 4;
    uint32_t want = kFrameHeaderSize - 4;
    do {
      receiveExactly(want, timeLeft(frameTimeout, frameDeadline), timeoutText);
      missing -= want;
      receiveByteBuffer_.flip();
      while (receiveByteBuffer_.hasRemaining() && builder_.onData(receiveByteBuffer_)) {
      }
      receiveByteBuffer_.compact();
      want = missing < receiveByteBuffer_.remaining() ? missing : receiveByteBuffer_.remaining();
    } while (missing > 0);
  }
  return std::move(responseMessage_);
}

std::unique_ptr<protocol::ClientMessage> Connection::sendAndReceive(protocol::ClientMessage& message,
                                                                    int timeoutInMillis) {
  writeBlocking(message);
  return readBlocking(timeoutInMillis);
}

void Connection::heartBeatingFailed() {
  if (!heartBeating_.compareAndSet(true, false)) {
    return;
  }
  std::ostringstream out;
  out << "Heartbeat to connection  " << getRemoteEndpoint() << " is failed. ";
  util::ILogger::getLogger()->warning(out.str());
  if (clientContext_ != nullptr) {
    clientContext_->getConnectionManager().onDetectingUnresponsiveConnection(*this);
  }
}

time_t Connection::lastRead() {
  util::LockGuard guard(lastReadLock_);
  return lastRead_;
}

void Connection::onRead(bool completedFrame, bool withinFrame) {
  const time_t now = std::time(nullptr);
  util::LockGuard guard(lastReadLock_);
  if (completedFrame) {
    lastRead_ = now;
  }
  if (!withinFrame) {
    frameStartedAt_ = 0;
  } else if (completedFrame || frameStartedAt_ == 0) {
    // A frame begun by this read event.
    frameStartedAt_ = now;
  }
}

bool Connection::isFrameUnfinishedSince(time_t before) {
  util::LockGuard guard(lastReadLock_);
  return frameStartedAt_ != 0 && frameStartedAt_ < before;
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
