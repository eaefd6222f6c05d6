// Blocking byte and big-endian integer writes to a socket.
#include "korvane/client/connection/OutputSocketStream.h"

#include "korvane/client/Socket.h"
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace connection {

OutputSocketStream::OutputSocketStream(Socket& socket) : socket_(socket) {}

void OutputSocketStream::write(const std::vector<byte>& bytes) {
  if (!bytes.empty()) {
    writeAll(bytes.data(), static_cast<int>(bytes.size()));
  }
}

void OutputSocketStream::writeByte(int value) {
  const byte b = static_cast<byte>(value & 0xff);
  writeAll(&b, 1);
}

void OutputSocketStream::writeShort(int value) {
  writeByte(value >> 8);
  writeByte(value);
}

void OutputSocketStream::writeInt(int value) {
  writeByte(value >> 24);
  writeByte(value >> 16);
  writeByte(value >> 8);
  writeByte(value);
}

void OutputSocketStream::writeAll(const byte* bytes, int length) {
  int sent = 0;
  while (sent < length) {
    const int n = socket_.send(bytes + sent, length - sent);
    if (n <= 0) {
      // Only a non-blocking socket answers 0; this stream is for blocking ones.
      throw exception::IOException("OutputSocketStream::write", "Socket would block");
    }
    sent += n;
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
