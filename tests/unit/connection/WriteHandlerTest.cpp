// The write handler: queued requests gathered into one send (resumed mid-buffer, failing without taking
// the calls from their owners); a caller sends one gather however long others keep queuing; and under load,
// callers writing directly and through "kv.outListener" at once put whole frames on the wire, each caller's
// in the order it wrote them, none left without a sender.
#include "korvane/client/connection/WriteHandler.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// Receives on its own thread everything the peer gets, until it is destroyed or a hang guard of 60 seconds
// passed.
class PeerReader {
 public:
  explicit PeerReader(Socket& peer) : peer_(peer), stop_(false), thread_([this] { run(); }) {}
  ~PeerReader() {
    stop_ = true;
    thread_.join();
  }
  // Waits until `count` bytes arrived; false when `limit` passed first.
  bool awaitBytes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mu_);
    return arrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
  }
  std::vector<byte> received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  void run() {
    std::vector<byte> chunk(65536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      if (!peer_.waitReadable(20)) continue;
      const int n = peer_.receive(chunk.data(), static_cast<int>(chunk.size()), 0);
      std::lock_guard<std::mutex> lock(mu_);
      received_.insert(received_.end(), chunk.begin(), chunk.begin() + n);
      arrived_.notify_all();
    }
  }

  Socket& peer_;
  std::atomic<bool> stop_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<byte> received_;
  std::thread thread_;
};

// Counts what one caller's thread sends; every send of that thread first lets other callers queue
// kFeedEach more requests (they find the write lock busy), so the queue is never empty while it sends,
// for up to kFeedRounds of its sends.
class FeedingSocket : public Socket {
 public:
  static constexpr int kFeedRounds = 40;
  static constexpr int kFeedEach = 4;
  static constexpr int32_t kFeedSize = 1000;

  explicit FeedingSocket(int fd) : Socket(fd), measuredBytes(0), measuredSends(0), fed_(0), done_(0) {}
  ~FeedingSocket() override { stopFeeding(); }

  void startFeeding(Connection& connection) {
    feeder_ = std::thread([this, &connection] {
      for (int round = 0; round < kFeedRounds; ++round) {
        {
          std::unique_lock<std::mutex> lock(mu_);
          if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return stop_ || fed_ > round; }))
            return;
          if (stop_) return;
        }
        for (int i = 0; i < kFeedEach; ++i)
          connection.write(requestOf(100 + round * kFeedEach + i, kFeedSize));
        std::lock_guard<std::mutex> lock(mu_);
        done_ = round + 1;
        changed_.notify_all();
      }
    });
  }
  void stopFeeding() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
      changed_.notify_all();
    }
    if (feeder_.joinable()) feeder_.join();
  }
  int roundsFed() {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
  }

  int send(const void* buffer, int len) const override {
    const int sent = Socket::send(buffer, len);
    if (std::this_thread::get_id() == measured.load()) {
      measuredBytes += sent;
      ++measuredSends;
      std::unique_lock<std::mutex> lock(mu_);
      if (!stop_ && fed_ < kFeedRounds) {
        const int round = ++fed_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return stop_ || done_ >= round; });
      }
    }
    return sent;
  }

  std::atomic<std::thread::id> measured;
  mutable std::atomic<int64_t> measuredBytes;
  mutable std::atomic<int> measuredSends;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
  mutable int fed_;  // rounds asked for
  int done_;         // rounds queued
  std::thread feeder_;
};

// A connection whose socket feeds more requests into its queue during each send of the measured thread,
// read by a peer on its own thread; the test drives the write selector's tasks itself.
class FeedingWriteTest : public ::testing::Test {
 protected:
  FeedingWriteTest() : in(lookup), out(lookup), socket(nullptr) {}

  void SetUp() override {
    ASSERT_TRUE(out.start());
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer.reset(new Socket(fds[1]));
    socket = new FeedingSocket(fds[0]);
    connection = ConnectionTestPeer::make(std::unique_ptr<Socket>(socket), in, out, handler, false);
    connection->getSocket().setBlocking(false);
    reader.reset(new PeerReader(*peer));
  }
  void TearDown() override {
    if (socket != nullptr) socket->stopFeeding();
    reader.reset();
  }

  // Stops the feeding, lets the write selector and handler send the rest, and checks that every frame
  // arrived once, whole and in queue order: the first one of `firstSize` with id 1, then the fed ones.
  void expectEveryFrameInOrder(int32_t firstSize) {
    socket->stopFeeding();
    const size_t fed = static_cast<size_t>(socket->roundsFed()) * FeedingSocket::kFeedEach;
    const size_t total = static_cast<size_t>(firstSize) + fed * FeedingSocket::kFeedSize;
    for (int i = 0; i < 3000 && !reader->awaitBytes(total, std::chrono::milliseconds(10)); ++i) {
      out.processListenerQueue();
      // The write selector's part, should the socket have been full.
      connection->getWriteHandler().handle();
    }
    ASSERT_TRUE(reader->awaitBytes(total));
    const std::vector<byte> received = reader->received();
    const std::vector<std::pair<int64_t, int32_t> > frames = framesIn(received);
    ASSERT_EQ(1u + fed, frames.size());
    EXPECT_EQ(std::make_pair(int64_t{1}, firstSize), frames[0]);
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_EQ(std::make_pair(static_cast<int64_t>(99 + i), FeedingSocket::kFeedSize), frames[i]) << i;
    }
    EXPECT_EQ(total, received.size());
  }

  NoConnections lookup;
  InSelector in;
  OutSelector out;
  NoMessages handler;
  std::unique_ptr<Socket> peer;
  FeedingSocket* socket;  // owned by the connection
  boost::shared_ptr<Connection> connection;
  std::unique_ptr<PeerReader> reader;
};

// A caller finding the connection idle sends one gather (its request, since nothing queued before it) and
// leaves what others queue meanwhile to the write task, however long they keep queuing.
TEST_F(FeedingWriteTest, CallerSendsOneGatherWhileOthersKeepTheQueueFull) {
  constexpr int32_t kOwnSize = 300;
  const size_t fedBytes = static_cast<size_t>(FeedingSocket::kFeedRounds) * FeedingSocket::kFeedEach *
                          static_cast<size_t>(FeedingSocket::kFeedSize);
  // Were the caller kept sending, it would send all of them: far more than one gather.
  ASSERT_GT(fedBytes, static_cast<size_t>(WriteHandler::kSendBufferSize) * 2);
  socket->startFeeding(*connection);

  socket->measured = std::this_thread::get_id();
  connection->write(requestOf(1, kOwnSize));
  socket->measured = std::thread::id();
  const int fed = socket->roundsFed();
  const size_t leftQueued = connection->getWriteHandler().queueSize();
  const size_t tasks = out.taskCount();

  // Others queued during its send, and it sent its own request and at most one gather on its thread.
  EXPECT_LE(1, fed);
  EXPECT_LE(static_cast<int64_t>(kOwnSize), socket->measuredBytes.load());
  EXPECT_GE(static_cast<int64_t>(kOwnSize + WriteHandler::kSendBufferSize), socket->measuredBytes.load());
  EXPECT_EQ(1, socket->measuredSends.load());
  // What it left queued has a sender: the write task, scheduled once.
  EXPECT_LT(0u, leftQueued);
  EXPECT_EQ(1u, tasks);
  expectEveryFrameInOrder(kOwnSize);
}

// The write task serves every connection: a pass over one whose callers keep its queue full sends a bounded
// share, then queues the task again behind the other connections' tasks, which a pass of the write
// selector runs first.
TEST_F(FeedingWriteTest, WriteTaskSendsABoundedShareWhileOthersKeepTheQueueFull) {
  ASSERT_LT(WriteHandler::kGathersPerTask, FeedingSocket::kFeedRounds);
  // Queued for the write task, as when a caller found the socket full.
  constexpr int32_t kFirstSize = 300;
  WriteHandlerTestPeer::lockWrites(connection->getWriteHandler());
  connection->write(requestOf(1, kFirstSize));
  WriteHandlerTestPeer::unlockWrites(connection->getWriteHandler());
  // Another connection's task, queued behind this one's.
  struct Recorded : ListenerTask {
    void run() override { ++runs; }
    int runs = 0;
  };
  boost::shared_ptr<Recorded> other = boost::make_shared<Recorded>();
  socket->startFeeding(*connection);

  socket->measured = std::this_thread::get_id();
  connection->getWriteHandler().run();
  socket->measured = std::thread::id();
  EXPECT_GE(WriteHandler::kGathersPerTask, socket->measuredSends.load());
  EXPECT_LT(0u, connection->getWriteHandler().queueSize());
  ASSERT_EQ(1u, out.taskCount());
  out.addTask(other);
  // One pass runs what was queued before it: the write task again (with the feeding over), then the other.
  socket->stopFeeding();
  out.processListenerQueue();
  EXPECT_EQ(1, other->runs);
  expectEveryFrameInOrder(kFirstSize);
}

constexpr int kWriters = 8;
constexpr int kFramesEach = 300;

int64_t idOf(int writer, int seq) { return static_cast<int64_t>(writer) * 100000 + seq; }
int32_t sizeOf(int writer, int seq) { return 22 + (writer * 31 + seq * 17) % 3000; }

// A connection served by a running write selector; the test reads what it sends.
class SelectedWriteTest : public ::testing::Test {
 protected:
  SelectedWriteTest() : in(lookup), out(lookup) {}

  // With `socketBuffer` > 0 the socket buffers are that small, so that many writes are partial.
  void startConnection(int socketBuffer) {
    ASSERT_TRUE(out.start());
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    if (socketBuffer > 0) {
      ASSERT_EQ(0, setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof(socketBuffer)));
      ASSERT_EQ(0, setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof(socketBuffer)));
    }
    peer.reset(new Socket(fds[1]));
    connection =
        ConnectionTestPeer::make(std::unique_ptr<Socket>(new Socket(fds[0])), in, out, handler, false);
    connection->getSocket().setBlocking(false);
    {
      std::lock_guard<std::mutex> lock(lookup.mu);
      lookup.connection = connection;
    }
    selector = std::thread([this] { out.listen(); });
  }

  void TearDown() override {
    if (selector.joinable()) {
      out.shutdown();
      out.wakeUp();
      selector.join();
    }
    std::lock_guard<std::mutex> lock(lookup.mu);
    lookup.connection.reset();
  }

  // `received` is whole frames only, of `writers` writers (id / 100000) with `framesEach` frames each, every
  // writer's in the order of its sequence numbers (id % 100000) and of the length `lengthOf(writer, seq)`.
  static void expectEachWritersFramesInOrder(const std::vector<byte>& received, int writers, int framesEach,
                                             const std::function<int32_t(int, int)>& lengthOf) {
    std::map<int, int> nextSeq;
    size_t at = 0;
    while (at + 22 <= received.size()) {
      const int32_t length = static_cast<int32_t>(readLittleEndian(&received[at], 4));
      const int64_t id = readLittleEndian(&received[at + 8], 8);
      const int writer = static_cast<int>(id / 100000);
      const int seq = static_cast<int>(id % 100000);
      ASSERT_EQ(nextSeq[writer], seq) << "writer " << writer << " at byte " << at;
      ASSERT_EQ(lengthOf(writer, seq), length) << "writer " << writer << " frame " << seq;
      nextSeq[writer] = seq + 1;
      at += static_cast<size_t>(length);
    }
    EXPECT_EQ(received.size(), at);
    for (int w = 0; w < writers; ++w) EXPECT_EQ(framesEach, nextSeq[w]) << "writer " << w;
  }

  OneConnection lookup;
  InSelector in;
  OutSelector out;
  NoMessages handler;
  std::unique_ptr<Socket> peer;
  boost::shared_ptr<Connection> connection;
  std::thread selector;
};

TEST_F(SelectedWriteTest, ConcurrentWritersPutWholeFramesInTheirOwnOrder) {
  startConnection(4096);
  size_t expectedBytes = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int seq = 0; seq < kFramesEach; ++seq) expectedBytes += static_cast<size_t>(sizeOf(w, seq));
  }
  std::vector<byte> received;
  {
    PeerReader reader(*peer);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([w, this] {
        for (int seq = 0; seq < kFramesEach; ++seq)
          connection->write(requestOf(idOf(w, seq), sizeOf(w, seq)));
      });
    }
    for (std::thread& writer : writers) writer.join();
    reader.awaitBytes(expectedBytes);
    received = reader.received();
  }
  ASSERT_EQ(expectedBytes, received.size());
  expectEachWritersFramesInOrder(received, kWriters, kFramesEach, sizeOf);
}

// Many rounds, each from an idle connection: callers that find the write lock free send one gather and
// leave the rest to the write task while others queue, the task's drain racing callers that take the lock
// behind it, and now and then a frame larger than the send buffer. Every frame arrives once, each caller's
// in the order it wrote them, and every round's frames arrive: none is left queued without a sender.
TEST_F(SelectedWriteTest, CallersAndTheWriteTaskHandOverForManyRounds) {
  constexpr int kRounds = 300;
  constexpr int kCallers = 4;
  constexpr int kFramesPerRound = 16;
  const auto frameSize = [](int caller, int round, int seq) -> int32_t {
    if (seq == kFramesPerRound - 1 && (round + caller) % 25 == 0) return WriteHandler::kSendBufferSize + 500;
    return 100 + (caller * 7 + seq * 13) % 60;
  };
  startConnection(0);
  size_t expected = 0;
  std::vector<byte> received;
  {
    PeerReader reader(*peer);
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<int> ready(0);
      std::vector<std::thread> callers;
      for (int c = 0; c < kCallers; ++c) {
        for (int seq = 0; seq < kFramesPerRound; ++seq)
          expected += static_cast<size_t>(frameSize(c, round, seq));
        callers.emplace_back([&, c, round] {
          // Started together, so that their first writes meet at the write lock.
          ++ready;
          while (ready.load() < kCallers) std::this_thread::yield();
          for (int seq = 0; seq < kFramesPerRound; ++seq) {
            connection->write(requestOf(idOf(c, round * kFramesPerRound + seq), frameSize(c, round, seq)));
          }
        });
      }
      for (std::thread& caller : callers) caller.join();
      if (!reader.awaitBytes(expected)) {
        ADD_FAILURE() << "round " << round << ": frames left without a sender, "
                      << connection->getWriteHandler().queueSize() << " requests queued";
        break;
      }
    }
    received = reader.received();
  }
  ASSERT_EQ(expected, received.size());
  expectEachWritersFramesInOrder(received, kCallers, kRounds * kFramesPerRound, [&](int caller, int seq) {
    return frameSize(caller, seq / kFramesPerRound, seq % kFramesPerRound);
  });
  EXPECT_EQ(0u, connection->getWriteHandler().queueSize());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
