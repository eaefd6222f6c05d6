// InputSocketStream.
#include "korvane/client/connection/InputSocketStream.h"

#include <sys/socket.h>

#include <cstdint>

#include "korvane/client/Socket.h"
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace connection {

// Only a reference is kept, so the socket must outlive the stream.
InputSocketStream::InputSocketStream(Socket& socket) : socket_(socket) {}

// Big-endian: 00 00 01 02 gives 258 and FF FF FF FE gives -2. The shifts are done unsigned because
// shifting a set top bit into a signed int is not portable.
int InputSocketStream::readInt() {
  byte b[4];
  readFully(b, 4);
  const uint32_t value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
  return static_cast<int>(static_cast<int32_t>(value));
}

// Big-endian as well: 01 02 gives 258.
int InputSocketStream::readShort() {
  byte b[2];
  readFully(b, 2);
  return (static_cast<int>(b[0]) << 8) | static_cast<int>(b[1]);
}

int InputSocketStream::readByte() {
  byte b[1];
  readFully(b, 1);
  return static_cast<int>(b[0]);
}

bool InputSocketStream::readBoolean() { return readByte() != 0; }

// Either fills all of length or throws. After a throw, bytes already received are gone from the
// socket, so the stream may stand in the middle of a value. A length of 0 returns without
// receiving.
void InputSocketStream::readFully(byte* buffer, int length) {
  int received = 0;
  while (received < length) {
    // MSG_WAITALL may still return early (a signal, a peer closing mid-way); the loop asks for the rest.
    const int n = socket_.receive(buffer + received, length - received, MSG_WAITALL);
    if (n <= 0) {
      throw exception::IOException("InputSocketStream::readFully",
                                   "The socket has no bytes to read now (a non-blocking socket)");
    }
    received += n;
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
