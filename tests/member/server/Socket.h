// A TCP socket on loopback: listen, accept and connect with bounded waits, and whole-buffer sends.
#ifndef KORVANE_TESTMEMBER_SERVER_SOCKET_H_
#define KORVANE_TESTMEMBER_SERVER_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {
namespace testmember {

// Owns one descriptor; closes it on destruction. Not copyable. No operation blocks without a bound:
// waits take a time-out, sends carry a send time-out.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;

  // Binds and listens on host:port (port 0: ephemeral), with address reuse. Throws std::runtime_error.
  static Socket listenOn(const std::string& host, int port);
  // Connects to host:port within timeoutMs. Throws std::runtime_error.
  static Socket connectTo(const std::string& host, int port, int timeoutMs);

  // Accepts one connection if one arrives within timeoutMs; an invalid Socket otherwise.
  Socket accept(int timeoutMs);
  // Waits up to timeoutMs for readable data; then reads what is there. Returns >0 bytes read, 0 on orderly
  // close, -1 on error, -2 when nothing arrived in time.
  long receive(uint8_t* buf, size_t n, int timeoutMs);
  // Bounds every later `receiveWithin` by timeoutMs (> 0).
  void setReceiveTimeout(int timeoutMs);
  // One receive, waiting at most the time set with `setReceiveTimeout`; results as for `receive`.
  long receiveWithin(uint8_t* buf, size_t n);
  // Sends every byte (looping over partial sends); false on error or send time-out.
  bool sendAll(const uint8_t* data, size_t n);
  // The first bytes, then the second, as if one buffer (a header and its payload without joining them).
  bool sendAll(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize);

  int localPort() const;
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Half-closes both directions: the peer sees the end of the stream and blocked calls here return.
  void shutdownBoth();
  // Closes so that the peer sees a reset rather than an orderly end.
  void resetClose();
  void close();

 private:
  int fd_ = -1;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_SOCKET_H_
