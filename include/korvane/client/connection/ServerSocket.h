// A listening loopback socket; exists only to make the wake-up pair of a selector.
#ifndef KORVANE_CLIENT_CONNECTION_SERVERSOCKET_H_
#define KORVANE_CLIENT_CONNECTION_SERVERSOCKET_H_

#include <sys/socket.h>

#include <memory>

#include "korvane/util/AtomicBoolean.h"

namespace korvane {
namespace client {
class Socket;

namespace connection {

class ServerSocket {
 public:
  // Listens (backlog 10) on the loopback address for `port` (0: any free port). Tries every address the
  // resolver gives for the local host, then falls back to 127.0.0.1, so a host without IPv6 loopback
  // works. Throws IOException from "ServerSocket(int)" when none can be bound and listened on.
  explicit ServerSocket(int port);
  ~ServerSocket();

  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // The local port. Throws IOException from "ServerSocket::getPort()" ("getsockname") on failure.
  int getPort() const;
  bool isIpv4() const { return ipv4_; }

  // Waits up to `timeoutInMillis` for a connection and accepts it; the new socket belongs to the caller and
  // `peer` receives the peer's address. Throws IOException from "Socket::accept" on failure or time-out.
  std::unique_ptr<Socket> accept(struct sockaddr_storage& peer, int timeoutInMillis);

  // Acts once: shuts the socket down and closes it.
  void close();

 private:
  int socketId_;
  bool ipv4_;
  util::AtomicBoolean isOpen_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_SERVERSOCKET_H_
