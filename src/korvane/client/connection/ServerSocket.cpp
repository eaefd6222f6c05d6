// Loopback listening socket for the selectors' wake-up pairs.
#include "korvane/client/connection/ServerSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "korvane/client/Socket.h"
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

// A listening descriptor bound to `address`, or -1.
int listenOn(int family, const struct sockaddr* address, socklen_t length) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  // listen is tried only if bind succeeded; when either fails the descriptor must be closed here,
  // as the caller sees only -1.
  if (::bind(fd, address, length) != 0 || ::listen(fd, 10) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Port 0 lets the system choose a free port, which getPort then reports. The resolver's addresses
// are tried in order and the first that can listen wins.
ServerSocket::ServerSocket(int port) : socketId_(-1), ipv4_(true), isOpen_(false) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* result = nullptr;
  const std::string service = std::to_string(port);
  // Without a host and without the passive flag the resolver gives the loopback addresses.
  if (::getaddrinfo(nullptr, service.c_str(), &hints, &result) == 0) {
    for (struct addrinfo* entry = result; entry != nullptr && socketId_ < 0; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
        continue;
      }
      socketId_ = listenOn(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
      // Written on every attempt, so after the loop it describes the last address tried, which is
      // the listening one if any succeeded.
      ipv4_ = entry->ai_family == AF_INET;
    }
    ::freeaddrinfo(result);
  }
  if (socketId_ < 0) {
    struct sockaddr_in loopback;
    std::memset(&loopback, 0, sizeof(loopback));
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(static_cast<uint16_t>(port));
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socketId_ = listenOn(AF_INET, reinterpret_cast<struct sockaddr*>(&loopback), sizeof(loopback));
    ipv4_ = true;
  }
  if (socketId_ < 0) {
    throw exception::IOException("ServerSocket(int)",
                                 std::string("cannot listen on loopback: ") + std::strerror(errno));
  }
  // Set only once there is a descriptor to close. If the constructor throws, the destructor does
  // not run, and no descriptor is left open.
  isOpen_ = true;
}

ServerSocket::~ServerSocket() { close(); }

// Asks the kernel, because the port passed to the constructor may have been 0. The family is
// checked before each cast so that the port is read from the right structure.
int ServerSocket::getPort() const {
  struct sockaddr_storage local;
  socklen_t length = sizeof(local);
  if (::getsockname(socketId_, reinterpret_cast<struct sockaddr*>(&local), &length) == 0) {
    if (ipv4_ && local.ss_family == AF_INET) {
      return ntohs(reinterpret_cast<struct sockaddr_in*>(&local)->sin_port);
    }
    if (!ipv4_ && local.ss_family == AF_INET6) {
      return ntohs(reinterpret_cast<struct sockaddr_in6*>(&local)->sin6_port);
    }
  }
  throw exception::IOException("ServerSocket::getPort()", "getsockname");
}

// poll supplies the time limit that accept itself lacks. On success peer holds the remote address,
// which initListenSocket compares with its own end.
std::unique_ptr<Socket> ServerSocket::accept(struct sockaddr_storage& peer, int timeoutInMillis) {
  struct pollfd fd;
  fd.fd = socketId_;
  fd.events = POLLIN;
  fd.revents = 0;
  int ready;
  // A signal restarts the poll with the full timeout, so the total wait can exceed
  // timeoutInMillis.
  do {
    ready = ::poll(&fd, 1, timeoutInMillis);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    throw exception::IOException("Socket::accept", "timed out");
  }
  if (ready < 0) {
    throw exception::IOException("Socket::accept", std::strerror(errno));
  }
  socklen_t length = sizeof(peer);
  int accepted;
  do {
    accepted = ::accept(socketId_, reinterpret_cast<struct sockaddr*>(&peer), &length);
  } while (accepted < 0 && errno == EINTR);
  if (accepted < 0) {
    throw exception::IOException("Socket::accept", std::strerror(errno));
  }
  ::fcntl(accepted, F_SETFD, FD_CLOEXEC);
  // The new Socket takes over the descriptor, and the caller owns the Socket.
  return std::unique_ptr<Socket>(new Socket(accepted));
}

// The atomic change lets one caller through, so the destructor after an explicit close does
// nothing. Closing the same number twice could close an unrelated descriptor that has since reused
// it.
void ServerSocket::close() {
  if (!isOpen_.compareAndSet(true, false)) {
    return;
  }
  ::shutdown(socketId_, SHUT_RD);
  ::close(socketId_);
  socketId_ = -1;
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
