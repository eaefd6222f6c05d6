// TCP socket over POSIX: resolution, time-limited connect with poll, send and receive, two-step close.
#include "korvane/client/Socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {

namespace {

std::string addressText(const Address& address) {
  std::ostringstream out;
  out << address;
  return out.str();
}

std::string errorText(int error) {
  char buffer[256];
  buffer[0] = '\0';
  // The GNU form may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return std::string(strerror_r(error, buffer, sizeof(buffer)));
#else
  if (strerror_r(error, buffer, sizeof(buffer)) != 0) {
    util::snprintf(buffer, sizeof(buffer), "error %d", error);
  }
  return std::string(buffer);
#endif
}

// Milliseconds left until `deadline` (monotonic), at least 0.
int remainingMillis(int64_t deadline) {
  int64_t left = deadline - util::monotonicTimeMillis();
  if (left <= 0) {
    return 0;
  }
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

}  // namespace

Socket::Socket(const Address& address)
    : remoteEndpoint_(), addressInfo_(nullptr), socketId_(-1), createError_(0), isOpen_(true) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string port = std::to_string(address.getPort());
  int status = ::getaddrinfo(address.getHost().c_str(), port.c_str(), &hints, &addressInfo_);
  if (status != 0) {
    addressInfo_ = nullptr;
    isOpen_ = false;
    throw exception::IOException("Socket::getInfo",
                                 addressText(address) + " getaddrinfo error: " + ::gai_strerror(status));
  }
  socketId_ =
      ::socket(addressInfo_->ai_family, addressInfo_->ai_socktype | SOCK_CLOEXEC, addressInfo_->ai_protocol);
  if (socketId_ < 0) {
    createError_ = errno;
    return;
  }
  // The send and receive buffers stay as the kernel made them: a fixed size switches its autotuning off,
  // and with about one segment in flight every burst of a large frame waits for a delayed acknowledgement.
  // Every frame is a whole request that its caller waits for: never hold it back to coalesce.
  int noDelay = 1;
  ::setsockopt(socketId_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

Socket::Socket(int socketId)
    : remoteEndpoint_(), addressInfo_(nullptr), socketId_(socketId), createError_(0), isOpen_(true) {}

Socket::~Socket() {
  close();
  if (addressInfo_ != nullptr) {
    ::freeaddrinfo(addressInfo_);
    addressInfo_ = nullptr;
  }
  if (socketId_ >= 0) {
    ::close(socketId_);
    socketId_ = -1;
  }
}

int Socket::connect(int timeoutInMillis) {
  if (socketId_ < 0) {
    return createError_ != 0 ? createError_ : EBADF;
  }
  if (addressInfo_ == nullptr) {
    return EDESTADDRREQ;
  }
  setBlocking(false);
  int result = 0;
  if (::connect(socketId_, addressInfo_->ai_addr, addressInfo_->ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      result = errno;
    } else {
      const int64_t deadline = util::monotonicTimeMillis() + (timeoutInMillis < 0 ? 0 : timeoutInMillis);
      for (;;) {
        struct pollfd fd;
        fd.fd = socketId_;
        fd.events = POLLOUT;
        fd.revents = 0;
        int n = ::poll(&fd, 1, remainingMillis(deadline));
        if (n > 0) {
          int error = 0;
          socklen_t length = sizeof(error);
          if (::getsockopt(socketId_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
          }
          result = error;
          break;
        }
        if (n == 0) {
          result = ETIMEDOUT;
          break;
        }
        if (errno != EINTR) {
          result = errno;
          break;
        }
      }
    }
  }
  setBlocking(true);
  return result;
}

void Socket::setBlocking(bool blocking) {
  if (socketId_ < 0) {
    return;
  }
  int flags = ::fcntl(socketId_, F_GETFL, 0);
  if (flags < 0) {
    return;
  }
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  ::fcntl(socketId_, F_SETFL, flags);
}

int Socket::send(const void* buffer, int len) const {
  errno = 0;
  ssize_t sent;
  do {
    sent = ::send(socketId_, buffer, static_cast<size_t>(len), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return 0;
    }
    throw exception::IOException("Socket::send ", "Error socket send " + errorText(errno));
  }
  return static_cast<int>(sent);
}

int Socket::receive(void* buffer, int len, int flag) const {
  errno = 0;
  ssize_t received;
  do {
    received = ::recv(socketId_, buffer, static_cast<size_t>(len), flag);
  } while (received < 0 && errno == EINTR);
  if (received == 0) {
    throw exception::IOException("Socket::receive", "Connection closed by remote");
  }
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return 0;
    }
    throw exception::IOException("Socket::receive", "Error socket read " + errorText(errno));
  }
  return static_cast<int>(received);
}

bool Socket::waitReadable(int timeoutInMillis) const {
  const int64_t deadline = util::monotonicTimeMillis() + (timeoutInMillis < 0 ? 0 : timeoutInMillis);
  for (;;) {
    struct pollfd fd;
    fd.fd = socketId_;
    fd.events = POLLIN;
    fd.revents = 0;
    int n = ::poll(&fd, 1, timeoutInMillis < 0 ? -1 : remainingMillis(deadline));
    if (n > 0) {
      return true;
    }
    if (n == 0) {
      return false;
    }
    if (errno != EINTR) {
      throw exception::IOException("Socket::waitReadable", errorText(errno));
    }
  }
}

void Socket::close() {
  if (!isOpen_.compareAndSet(true, false)) {
    return;
  }
  // The resolved list stays until the destructor too: a connect on another thread may still read it.
  if (socketId_ >= 0) {
    // Wakes any thread blocked on the socket; the descriptor itself is released by the destructor only.
    ::shutdown(socketId_, SHUT_RDWR);
  }
}

Address Socket::getAddress() const {
  if (addressInfo_ == nullptr) {
    return Address();
  }
  char host[1024];
  char service[20];
  if (::getnameinfo(addressInfo_->ai_addr, addressInfo_->ai_addrlen, host, sizeof(host), service,
                    sizeof(service), NI_NUMERICSERV) != 0) {
    return Address();
  }
  return Address(host, std::atoi(service));
}

}  // namespace client
}  // namespace korvane

namespace korvane {
namespace util {

// The buffer's socket read is defined beside the socket, so that util itself needs nothing above it.
int ByteBuffer::readFrom(client::Socket& socket, int flags) { return readFrom(socket, -1, flags); }

int ByteBuffer::readFrom(client::Socket& socket, int max, int flags) {
  uint32_t space = remaining();
  if (max >= 0 && static_cast<uint32_t>(max) < space) {
    space = static_cast<uint32_t>(max);
  }
  if (space == 0) {
    return 0;
  }
  const int received = socket.receive(ix(), static_cast<int>(space), flags);
  position_ += static_cast<uint32_t>(received);
  return received;
}

}  // namespace util

namespace client {
namespace protocol {

// The frame's socket write is defined beside the socket, so that the protocol layer needs no socket header.
int32_t ClientMessage::writeTo(Socket& socket, int32_t offset, int32_t frameLength) {
  const int32_t left = frameLength - offset;
  if (left <= 0) {
    return 0;
  }
  return socket.send(buffer_ + offset, left);
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
