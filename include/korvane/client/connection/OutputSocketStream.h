// Writes bytes and big-endian integers to a blocking Socket; sends the protocol preamble of a connection.
#ifndef KORVANE_CLIENT_CONNECTION_OUTPUTSOCKETSTREAM_H_
#define KORVANE_CLIENT_CONNECTION_OUTPUTSOCKETSTREAM_H_

#include <vector>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
class Socket;

namespace connection {

// Borrows the socket, which must outlive the stream. Each call returns once all its bytes were handed to
// the socket; a socket error passes as IOException.
class OutputSocketStream {
 public:
  explicit OutputSocketStream(Socket& socket);

  OutputSocketStream(const OutputSocketStream&) = delete;
  OutputSocketStream& operator=(const OutputSocketStream&) = delete;

  void write(const std::vector<byte>& bytes);
  // The low byte of `value`.
  void writeByte(int value);
  // Bits 15-8, then 7-0.
  void writeShort(int value);
  // Most significant byte first.
  void writeInt(int value);

 private:
  void writeAll(const byte* bytes, int length);

  Socket& socket_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_OUTPUTSOCKETSTREAM_H_
