// Test fixture: a Connection over one end of a socket pair, whose messages a Collector keeps, and raw
// frame bytes to send from the other end.
#ifndef KORVANE_TESTS_UNIT_CONNECTION_SOCKETPAIRCONNECTION_H_
#define KORVANE_TESTS_UNIT_CONNECTION_SOCKETPAIRCONNECTION_H_

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <boost/shared_ptr.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "unit/connection/ConnectionTestPeer.h"

namespace korvane {
namespace client {
namespace connection {
namespace fixture {

class NoConnections : public ConnectionLookup {
 public:
  boost::shared_ptr<Connection> getConnectionIfAvailable(int) override {
    return boost::shared_ptr<Connection>();
  }
};

// Keeps every message handed over; can be told to throw for one correlation id.
class Collector : public protocol::IMessageHandler {
 public:
  Collector() : throwFor(-1) {}
  void handleMessage(Connection&, std::unique_ptr<protocol::ClientMessage> message) override {
    if (message->getCorrelationId() == throwFor) {
      throw std::runtime_error("listener failed");
    }
    messages.push_back(std::move(message));
  }
  int64_t throwFor;
  std::vector<std::unique_ptr<protocol::ClientMessage> > messages;
};

// Raw frame bytes: the 22-byte little-endian header and `payload` filler bytes.
inline std::vector<byte> frame(int64_t correlationId, int payload, uint8_t flags = 0xC0) {
  const int32_t length = 22 + payload;
  std::vector<byte> bytes(static_cast<size_t>(length), 0);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<byte>((length >> (8 * i)) & 0xff);
  bytes[4] = 1;
  bytes[5] = flags;
  bytes[6] = 0x64;
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<byte>((correlationId >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) bytes[16 + i] = 0xff;
  bytes[20] = 22;
  for (int i = 22; i < length; ++i) bytes[i] = static_cast<byte>(i & 0xff);
  return bytes;
}

class ConnectionFixture : public ::testing::Test {
 protected:
  ConnectionFixture() : in(lookup), out(lookup) {}

  void SetUp() override {
    ASSERT_TRUE(out.start());
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer.reset(new Socket(fds[1]));
    std::unique_ptr<Socket> own(new Socket(fds[0]));
    connection = ConnectionTestPeer::make(std::move(own), in, out, collector, false);
  }

  void sendRaw(const std::vector<byte>& bytes, size_t from, size_t count) {
    size_t sent = 0;
    while (sent < count) {
      sent += static_cast<size_t>(peer->send(bytes.data() + from + sent, static_cast<int>(count - sent)));
    }
  }

  // Reads on the connection until `count` messages arrived, nothing more is readable, or it closed.
  void readUntil(size_t count) {
    for (int i = 0; i < 10000 && collector.messages.size() < count && connection->live; ++i) {
      if (!connection->getSocket().waitReadable(200)) {
        return;
      }
      connection->getReadHandler().handle();
    }
  }

  NoConnections lookup;
  InSelector in;
  OutSelector out;
  Collector collector;
  std::unique_ptr<Socket> peer;
  boost::shared_ptr<Connection> connection;
};

}  // namespace fixture
}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_CONNECTION_SOCKETPAIRCONNECTION_H_
