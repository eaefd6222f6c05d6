// Reads big-endian integers, bytes and booleans from a blocking Socket, each read waiting for all its bytes.
#ifndef KORVANE_CLIENT_CONNECTION_INPUTSOCKETSTREAM_H_
#define KORVANE_CLIENT_CONNECTION_INPUTSOCKETSTREAM_H_

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
class Socket;

namespace connection {

// The reading twin of OutputSocketStream. Borrows the socket, which must outlive the stream; one thread reads
// at a time. A result is built only from bytes actually received: when the socket hands over fewer than
// asked, the rest is asked for again, and a socket that has none to give (non-blocking, would block) raises
// IOException ("InputSocketStream::readFully"). A closed peer or a receive error raises the socket's
// IOException ("Socket::receive": "Connection closed by remote" or "Error socket read " + the system text).
class InputSocketStream {
 public:
  explicit InputSocketStream(Socket& socket);

  InputSocketStream(const InputSocketStream&) = delete;
  InputSocketStream& operator=(const InputSocketStream&) = delete;

  // Four bytes, most significant first.
  int readInt();
  // Two bytes as an unsigned value: 0 to 65535, never negative.
  int readShort();
  // One byte: 0 to 255.
  int readByte();
  // One byte: true unless it is 0.
  bool readBoolean();

 private:
  void readFully(byte* buffer, int length);

  Socket& socket_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_INPUTSOCKETSTREAM_H_
