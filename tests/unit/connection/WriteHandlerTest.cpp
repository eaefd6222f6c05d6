// The write handler: queued requests gathered into one send (resumed mid-buffer, failing without taking
// the calls from their owners), and under load, callers writing directly and through "kv.outListener" at
// once put whole frames on the wire, each caller's in the order it wrote them.
#include "korvane/client/connection/WriteHandler.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/IMessageHandler.h"
#include "unit/connection/ConnectionTestPeer.h"
#include "unit/connection/SocketPairConnection.h"
#include "unit/util/StdoutCapture.h"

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

using fixture::NoConnections;

class NoMessages : public protocol::IMessageHandler {
 public:
  void handleMessage(Connection&, std::unique_ptr<protocol::ClientMessage>) override {}
};

// Records the length of every send; can take at most `cap` bytes per send and fail after `failAfter`
// sends. Used by one thread at a time.
class RecordingSocket : public Socket {
 public:
  explicit RecordingSocket(int fd) : Socket(fd), cap(0), failAfter(-1) {}
  int send(const void* buffer, int len) const override {
    if (failAfter >= 0 && static_cast<int>(sends.size()) >= failAfter) {
      throw exception::IOException("Socket::send ", "Error socket send injected failure");
    }
    const int sent = Socket::send(buffer, cap > 0 && len > cap ? cap : len);
    sends.push_back(sent);
    return sent;
  }
  mutable std::vector<int> sends;
  int cap;
  int failAfter;
};

int64_t readLittleEndian(const byte* at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return static_cast<int64_t>(value);
}

boost::shared_ptr<CallPromise> requestOf(int64_t id, int32_t size) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  std::unique_ptr<protocol::ClientMessage> request = protocol::ClientMessage::createForEncode(size);
  request->setCorrelationId(id);
  promise->setRequest(std::move(request));
  return promise;
}

// (correlation id, frame length) of each whole frame in `bytes`; a trailing partial frame is left out.
std::vector<std::pair<int64_t, int32_t> > framesIn(const std::vector<byte>& bytes) {
  std::vector<std::pair<int64_t, int32_t> > frames;
  size_t at = 0;
  while (at + 22 <= bytes.size()) {
    const int32_t length = static_cast<int32_t>(readLittleEndian(&bytes[at], 4));
    if (length < 22 || at + static_cast<size_t>(length) > bytes.size()) break;
    frames.push_back(std::make_pair(readLittleEndian(&bytes[at + 8], 8), length));
    at += static_cast<size_t>(length);
  }
  return frames;
}

// A connection over a recording socket; the test runs the write selector's tasks and handler itself.
class GatheredWriteTest : public ::testing::Test {
 protected:
  GatheredWriteTest() : in(lookup), out(lookup), socket(nullptr) {}

  void SetUp() override {
    ASSERT_TRUE(out.start());
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer.reset(new Socket(fds[1]));
    peer->setBlocking(false);
    socket = new RecordingSocket(fds[0]);
    connection = ConnectionTestPeer::make(std::unique_ptr<Socket>(socket), in, out, handler, false);
    connection->getSocket().setBlocking(false);
  }

  // Writes `promises` while the write lock is held as by a sending caller, so that all of them are queued
  // (and nothing is handed to the write selector), then lets the lock go as that caller does.
  void queue(const std::vector<boost::shared_ptr<CallPromise> >& promises) {
    WriteHandlerTestPeer::lockWrites(connection->getWriteHandler());
    for (const boost::shared_ptr<CallPromise>& promise : promises) connection->write(promise);
    queuedWhileHeld = connection->getWriteHandler().queueSize();
    tasksWhileHeld = out.taskCount();
    WriteHandlerTestPeer::releaseWrites(connection->getWriteHandler());
  }

  // Receives what the peer has; with `handle`, lets the write handler go on between receives.
  void receive(size_t total, bool handle) {
    std::vector<byte> chunk(65536);
    for (int i = 0; i < 100000 && received.size() < total; ++i) {
      if (handle) connection->getWriteHandler().handle();
      if (!handle && !peer->waitReadable(2000)) return;
      const int n = peer->receive(chunk.data(), static_cast<int>(chunk.size()), 0);
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
  }

  NoConnections lookup;
  InSelector in;
  OutSelector out;
  NoMessages handler;
  std::unique_ptr<Socket> peer;
  RecordingSocket* socket;  // owned by the connection
  boost::shared_ptr<Connection> connection;
  std::vector<byte> received;
  size_t queuedWhileHeld = 0;
  size_t tasksWhileHeld = 0;
};

TEST_F(GatheredWriteTest, QueuedRequestsLeaveInOrderInOneSend) {
  std::vector<boost::shared_ptr<CallPromise> > promises = {requestOf(1, 22), requestOf(2, 300),
                                                           boost::make_shared<CallPromise>(),
                                                           requestOf(3, 1000), requestOf(4, 55)};
  queue(promises);
  // Behind a busy lock they only queue: no task, no wake-up of the write selector.
  EXPECT_EQ(5u, queuedWhileHeld);
  EXPECT_EQ(0u, tasksWhileHeld);
  // The holder sends them before it lets the lock go; the promise without a request is skipped.
  EXPECT_EQ(0u, out.taskCount());
  EXPECT_EQ(std::vector<int>({22 + 300 + 1000 + 55}), socket->sends);
  EXPECT_EQ(0u, connection->getWriteHandler().queueSize());
  receive(1377, false);
  const std::vector<std::pair<int64_t, int32_t> > expected = {{1, 22}, {2, 300}, {3, 1000}, {4, 55}};
  EXPECT_EQ(expected, framesIn(received));
  EXPECT_EQ(1377u, received.size());
  // Drained: the next request is written directly by its caller again.
  connection->write(requestOf(5, 22));
  EXPECT_EQ(0u, out.taskCount());
  EXPECT_EQ(std::vector<int>({1377, 22}), socket->sends);
}

TEST_F(GatheredWriteTest, PartialSendResumesMidBufferAndLaterRequestsFollow) {
  socket->cap = 50;
  queue({requestOf(1, 40), requestOf(2, 40), requestOf(3, 40), requestOf(4, 40)});
  // What the socket did not take goes to the write selector.
  EXPECT_EQ(std::vector<int>({50}), socket->sends);
  EXPECT_EQ(110, WriteHandlerTestPeer::bufferedBytes(connection->getWriteHandler()));
  EXPECT_EQ(1u, out.taskCount());
  // Bytes are pending: a new request may not overtake them, so it is queued, not written directly.
  connection->write(requestOf(5, 40));
  EXPECT_EQ(1u, connection->getWriteHandler().queueSize());
  EXPECT_EQ(std::vector<int>({50}), socket->sends);
  EXPECT_EQ(1u, out.taskCount());
  out.processListenerQueue();
  receive(200, true);
  // The buffer resumes at its first unsent byte; the request queued meanwhile is gathered after it.
  EXPECT_EQ(std::vector<int>({50, 50, 50, 10, 40}), socket->sends);
  const std::vector<std::pair<int64_t, int32_t> > expected = {{1, 40}, {2, 40}, {3, 40}, {4, 40}, {5, 40}};
  EXPECT_EQ(expected, framesIn(received));
  EXPECT_EQ(200u, received.size());
  EXPECT_EQ(0, WriteHandlerTestPeer::bufferedBytes(connection->getWriteHandler()));
}

TEST_F(GatheredWriteTest, FrameLargerThanTheBufferIsSentFromItsOwnBytesInItsPlace) {
  const int32_t big = WriteHandler::kSendBufferSize + 1000;
  queue({requestOf(1, 22), requestOf(2, big), requestOf(3, 22), requestOf(4, 30)});
  out.processListenerQueue();
  const size_t total = static_cast<size_t>(22 + big + 22 + 30);
  receive(total, true);
  const std::vector<std::pair<int64_t, int32_t> > expected = {{1, 22}, {2, big}, {3, 22}, {4, 30}};
  EXPECT_EQ(expected, framesIn(received));
  EXPECT_EQ(total, received.size());
  ASSERT_LE(2u, socket->sends.size());
  // The first frame goes alone (the next does not fit beside it); the last two go together.
  EXPECT_EQ(22, socket->sends.front());
  EXPECT_EQ(52, socket->sends.back());
}

// A send failing at once, or after a partial send of the gathered bytes.
class FailedGatheredWriteTest : public GatheredWriteTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedGatheredWriteTest, ClosesTheConnectionAndLeavesTheCallsToTheirOwners) {
  socket->cap = 30;
  socket->failAfter = GetParam();
  std::vector<boost::shared_ptr<CallPromise> > promises = {requestOf(11, 40), requestOf(12, 40),
                                                           requestOf(13, 40)};
  queue(promises);
  testing::StdoutCapture capture;
  out.processListenerQueue();
  // After a partial send, the write selector resumes once the socket is writable again.
  if (GetParam() > 0) connection->getWriteHandler().handle();
  const std::string text = capture.text();
  EXPECT_FALSE(connection->live);
  EXPECT_NE(std::string::npos, text.find("[IOHandler::handleSocketException] Closing socket to endpoint"));
  EXPECT_NE(std::string::npos, text.find("injected failure"));
  EXPECT_EQ(text.find("Closing connection (id:"), text.rfind("Closing connection (id:"));
  // The write path completes nothing: the calls stay whole for the clean-up that resends or fails them.
  for (size_t i = 0; i < promises.size(); ++i) {
    EXPECT_FALSE(promises[i]->isCompleted());
    ASSERT_NE(nullptr, promises[i]->getRequest());
    EXPECT_EQ(static_cast<int64_t>(11 + i), promises[i]->getRequest()->getCorrelationId());
    EXPECT_EQ(40, promises[i]->getRequest()->getFrameLength());
  }
}

INSTANTIATE_TEST_SUITE_P(AtOnceOrAfterAPartialSend, FailedGatheredWriteTest, ::testing::Values(0, 1));

constexpr int kWriters = 8;
constexpr int kFramesEach = 300;

int64_t idOf(int writer, int seq) { return static_cast<int64_t>(writer) * 100000 + seq; }
int32_t sizeOf(int writer, int seq) { return 22 + (writer * 31 + seq * 17) % 3000; }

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
