// POSIX sockets with poll-bounded waits.
#include "member/server/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace korvane {
namespace testmember {

namespace {
// Wraps one IPv4 TCP descriptor, which the Socket owns and closes. listenOn() and connectTo()
// create sockets and throw on failure, while accept, receive and send report failure through their
// results. Waits for a client, data or a connect go through poll with a limit. Connected sockets
// stay in blocking mode, with this constant bounding a blocked send.
constexpr int kSendTimeoutSeconds = 5;

sockaddr_in makeAddress(const std::string& host, int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton reads numeric addresses only, so this one name is translated by hand.
  std::string h = host == "localhost" ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, h.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + host);
  return a;
}

void tune(int fd) {
  int one = 1;
  // Turns off the delay that merges small writes, so that chunks written separately are not held
  // back to be joined.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  timeval tv;
  tv.tv_sec = kSendTimeoutSeconds;
  tv.tv_usec = 0;
  // A send blocked this long by a peer that does not read fails, and sendAll() then returns false.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p;
  p.fd = fd;
  p.events = events;
  p.revents = 0;
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // Also true for an error or hang-up; the call that follows on the descriptor finds out which.
  return rc > 0;
}
}  // namespace

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    // Leaves one owner, so the descriptor is not closed twice.
    o.fd_ = -1;
  }
  return *this;
}

Socket Socket::listenOn(const std::string& host, int port) {
  sockaddr_in a = makeAddress(host, port);
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (::bind(s.fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    throw std::runtime_error("bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (::listen(s.fd_, 64) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  return s;
}

Socket Socket::connectTo(const std::string& host, int port, int timeoutMs) {
  sockaddr_in a = makeAddress(host, port);
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int flags = fcntl(s.fd_, F_GETFL, 0);
  // Non-blocking for the connect alone, so that poll can limit it to timeoutMs. If anything below
  // throws, the destructor of s closes the descriptor.
  fcntl(s.fd_, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(s.fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  if (rc != 0 && errno != EINPROGRESS) {
    throw std::runtime_error("connect " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (rc != 0) {
    if (!waitFor(s.fd_, POLLOUT, timeoutMs)) throw std::runtime_error("connect timed out");
    int err = 0;
    socklen_t len = sizeof(err);
    // Becoming writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0)
      throw std::runtime_error("connect " + host + ":" + std::to_string(port) + ": " + std::strerror(err));
  }
  // Back to blocking mode, on which the send and receive time-outs rely.
  fcntl(s.fd_, F_SETFL, flags);
  tune(s.fd_);
  return s;
}

Socket Socket::accept(int timeoutMs) {
  if (!valid() || !waitFor(fd_, POLLIN, timeoutMs)) return Socket();
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return Socket();
  tune(fd);
  return Socket(fd);
}

long Socket::receive(uint8_t* buf, size_t n, int timeoutMs) {
  if (!valid()) return -1;
  // Results: a positive byte count, 0 when the peer has ended its stream, -1 for an error and -2
  // when nothing came in time.
  if (!waitFor(fd_, POLLIN, timeoutMs)) return -2;
  ssize_t rc;
  do {
    rc = ::recv(fd_, buf, n, 0);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? -1 : static_cast<long>(rc);
}

void Socket::setReceiveTimeout(int timeoutMs) {
  timeval tv;
  tv.tv_sec = timeoutMs / 1000;
  // The remainder in microseconds: 1500 ms becomes 1 s and 500000 us. A time-out of 0 makes recv
  // wait without limit.
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

long Socket::receiveWithin(uint8_t* buf, size_t n) {
  if (!valid()) return -1;
  ssize_t rc;
  do {
    rc = ::recv(fd_, buf, n, 0);
  } while (rc < 0 && errno == EINTR);
  // On a blocking socket this means the receive time-out ran out, so it is told apart from a real
  // error.
  if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
  return rc < 0 ? -1 : static_cast<long>(rc);
}

bool Socket::sendAll(const uint8_t* data, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    if (!valid()) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. The kernel may take only part of the data, hence the loop.
    ssize_t rc = ::send(fd_, data + sent, n - sent, MSG_NOSIGNAL);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    sent += static_cast<size_t>(rc);
  }
  return true;
}

bool Socket::sendAll(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize) {
  size_t sent = 0;
  const size_t total = firstSize + secondSize;
  while (sent < total) {
    if (!valid()) return false;
    iovec parts[2];
    int count = 0;
    if (sent < firstSize) {
      parts[count].iov_base = const_cast<uint8_t*>(first + sent);
      parts[count++].iov_len = firstSize - sent;
    }
    // Recomputed after each partial write. With sizes 10 and 20 and 14 bytes sent, the first
    // buffer is left out and the second resumes at offset 4 with 16 bytes to go.
    const size_t intoSecond = sent > firstSize ? sent - firstSize : 0;
    if (secondSize > intoSecond) {
      parts[count].iov_base = const_cast<uint8_t*>(second + intoSecond);
      parts[count++].iov_len = secondSize - intoSecond;
    }
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t rc = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    sent += static_cast<size_t>(rc);
  }
  return true;
}

int Socket::localPort() const {
  sockaddr_in a;
  socklen_t len = sizeof(a);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

void Socket::shutdownBoth() {
  // Wakes a thread blocked in a receive but keeps the descriptor open, so its number cannot be
  // reused while that thread still holds it.
  if (valid()) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::resetClose() {
  if (!valid()) return;
  linger l;
  l.l_onoff = 1;
  // Lingering for zero seconds makes close() discard unsent data and send a reset instead of an
  // orderly end.
  l.l_linger = 0;
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  close();
}

void Socket::close() {
  if (valid()) {
    ::close(fd_);
    // Makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
  }
}

}  // namespace testmember
}  // namespace korvane
