// The library's TCP socket: resolves a member's address, connects with a time-out, sends, receives, closes.
#ifndef KORVANE_CLIENT_SOCKET_H_
#define KORVANE_CLIENT_SOCKET_H_

#include <netdb.h>

#include "korvane/client/Address.h"
#include "korvane/util/AtomicBoolean.h"

namespace korvane {
namespace client {

// Owned by one holder (a Connection, a selector) and never copied. One thread may send while another
// receives; `close` may come from any thread at any time.
//
// Closing is two steps so that no thread can ever act on a reused descriptor number: `close` shuts both
// directions down, which wakes every thread blocked on the socket and makes later sends and receives fail,
// but keeps the descriptor; the destructor closes the descriptor, when the owner is sure no thread still
// uses it (the last holder of a connection is gone, or a selector has been stopped).
class Socket {
 public:
  // Resolves `address` (without the passive flag, so an empty host never means "any address") and creates
  // a descriptor for the first resolved entry with TCP_NODELAY, its buffer sizes left to the kernel's
  // autotuning; does not connect.
  // Throws IOException from "Socket::getInfo" when the name does not resolve. When the system refuses a
  // descriptor the socket is made anyway and `connect` reports the error.
  explicit Socket(const Address& address);
  // Wraps an open descriptor (an accepted connection), which the socket then owns.
  explicit Socket(int socketId);
  // Closes, then releases the descriptor.
  virtual ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to the first resolved entry within `timeoutInMillis`. Returns 0 when connected, else a system
  // error number (ETIMEDOUT when the time passed). The socket is blocking afterwards, whatever happened.
  // Works for any descriptor number (waits with poll).
  int connect(int timeoutInMillis);

  // true clears the non-blocking flag, false sets it.
  void setBlocking(bool blocking);

  // One send with the no-signal flag; the count sent, 0 when it would block. Throws IOException from
  // "Socket::send " ("Error socket send " + the system text) on any other error.
  virtual int send(const void* buffer, int len) const;

  // One receive with `flag` (0, or MSG_WAITALL for blocking reads); the count received, 0 when it would
  // block. Throws IOException from "Socket::receive": "Connection closed by remote" when the peer closed,
  // else "Error socket read " + the system text.
  int receive(void* buffer, int len, int flag = 0) const;

  // Waits up to `timeoutInMillis` (negative: without limit) until a receive would not block. Returns false
  // when the time passed; true when readable, closed or failed (the receive then reports which). Throws
  // IOException from "Socket::waitReadable" when the wait itself fails.
  bool waitReadable(int timeoutInMillis) const;

  // Acts once, from any thread: shuts both directions down so that blocked threads wake and later I/O
  // fails. Never throws. The descriptor and the resolved address list stay allocated until the
  // destructor, so `getSocketId` keeps its value.
  void close();

  // Whether `close` has not yet run.
  bool isOpen() const { return isOpen_; }

  // The descriptor (-1 when none could be created).
  int getSocketId() const { return socketId_; }

  const Address& getRemoteEndpoint() const { return remoteEndpoint_; }
  void setRemoteEndpoint(const Address& address) { remoteEndpoint_ = address; }

  // The first resolved entry as a host text and port; a default Address when there is none.
  Address getAddress() const;

 private:
  Address remoteEndpoint_;
  struct addrinfo* addressInfo_;
  int socketId_;
  int createError_;
  util::AtomicBoolean isOpen_;
};

// Orders socket pointers by descriptor, larger descriptor first.
struct socketPtrComp {
  bool operator()(const Socket* lhs, const Socket* rhs) const {
    return lhs->getSocketId() > rhs->getSocketId();
  }
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SOCKET_H_
