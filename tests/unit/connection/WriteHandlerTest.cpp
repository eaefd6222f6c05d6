// The write handler under load: callers writing directly and through "kv.outListener" at once must put
// whole frames on the wire, each caller's in the order it wrote them.
#include "korvane/client/connection/WriteHandler.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/CallPromise.h"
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
namespace {

class OneConnection : public ConnectionLookup {
 public:
  boost::shared_ptr<Connection> getConnectionIfAvailable(int socketId) override {
    std::lock_guard<std::mutex> lock(mu);
    if (connection && connection->getSocket().getSocketId() == socketId) {
      return connection;
    }
    return boost::shared_ptr<Connection>();
  }
  std::mutex mu;
  boost::shared_ptr<Connection> connection;
};

class NoMessages : public protocol::IMessageHandler {
 public:
  void handleMessage(Connection&, std::unique_ptr<protocol::ClientMessage>) override {}
};

constexpr int kWriters = 8;
constexpr int kFramesEach = 300;

int64_t idOf(int writer, int seq) { return static_cast<int64_t>(writer) * 100000 + seq; }
int32_t sizeOf(int writer, int seq) { return 22 + (writer * 31 + seq * 17) % 3000; }

int64_t readLittleEndian(const byte* at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return static_cast<int64_t>(value);
}

TEST(WriteHandlerTest, ConcurrentWritersPutWholeFramesInTheirOwnOrder) {
  OneConnection lookup;
  InSelector in(lookup);
  OutSelector out(lookup);
  ASSERT_TRUE(out.start());
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  // Small buffers, so that many writes are partial and others queue behind them.
  int small = 4096;
  ASSERT_EQ(0, setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)));
  ASSERT_EQ(0, setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)));
  Socket peer(fds[1]);
  NoMessages handler;
  boost::shared_ptr<Connection> connection =
      ConnectionTestPeer::make(std::unique_ptr<Socket>(new Socket(fds[0])), in, out, handler, false);
  connection->getSocket().setBlocking(false);
  {
    std::lock_guard<std::mutex> lock(lookup.mu);
    lookup.connection = connection;
  }
  std::thread selector([&out] { out.listen(); });

  size_t expectedBytes = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int seq = 0; seq < kFramesEach; ++seq) expectedBytes += static_cast<size_t>(sizeOf(w, seq));
  }
  std::vector<byte> received;
  std::thread reader([&] {
    std::vector<byte> chunk(65536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received.size() < expectedBytes && std::chrono::steady_clock::now() < deadline) {
      if (!peer.waitReadable(100)) continue;
      const int n = peer.receive(chunk.data(), static_cast<int>(chunk.size()), 0);
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &connection] {
      for (int seq = 0; seq < kFramesEach; ++seq) {
        boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
        std::unique_ptr<protocol::ClientMessage> request =
            protocol::ClientMessage::createForEncode(sizeOf(w, seq));
        request->setCorrelationId(idOf(w, seq));
        promise->setRequest(std::move(request));
        connection->write(promise);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  reader.join();
  out.shutdown();
  out.wakeUp();
  selector.join();

  ASSERT_EQ(expectedBytes, received.size());
  std::map<int, int> nextSeq;
  size_t at = 0;
  while (at + 22 <= received.size()) {
    const int32_t length = static_cast<int32_t>(readLittleEndian(&received[at], 4));
    const int64_t id = readLittleEndian(&received[at + 8], 8);
    const int writer = static_cast<int>(id / 100000);
    const int seq = static_cast<int>(id % 100000);
    ASSERT_EQ(nextSeq[writer], seq) << "writer " << writer << " at byte " << at;
    ASSERT_EQ(sizeOf(writer, seq), length) << "writer " << writer << " frame " << seq;
    nextSeq[writer] = seq + 1;
    at += static_cast<size_t>(length);
  }
  EXPECT_EQ(received.size(), at);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(kFramesEach, nextSeq[w]);
  std::lock_guard<std::mutex> lock(lookup.mu);
  lookup.connection.reset();
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
