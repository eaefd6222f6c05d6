// Connection with its read and write handlers over socket pairs: framing, hand-over, partial writes, close.
#include "korvane/client/connection/Connection.h"

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/client/connection/InSelector.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "unit/connection/ConnectionTestPeer.h"
#include "unit/connection/SocketPairConnection.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

using fixture::ConnectionFixture;
using fixture::frame;

// Drives the read handler directly from the test thread, with the connection's socket non-blocking
// so that a read with too little data returns instead of hanging. Tests put raw frames into the
// peer end of the socket pair, run the handler, and then look at what the collector was given and
// whether the connection is still live.
class ReadPathTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the next line already uses the connection.
    ConnectionFixture::SetUp();
    connection->getSocket().setBlocking(false);
  }
};

TEST_F(ReadPathTest, EmptyReceiveDeliversNothing) {
  // Nothing was sent, and the peer is still open: an empty receive must not be taken for a closed
  // peer, so the connection stays live.
  connection->getReadHandler().handle();
  EXPECT_TRUE(collector.messages.empty());
  EXPECT_TRUE(connection->live);
}

TEST_F(ReadPathTest, SplitHeaderIsCompletedByTheNextReceive) {
  std::vector<byte> bytes = frame(7, 30);
  // The frame is 22 header bytes plus 30 of payload, 52 in all. Ten bytes stop inside the header,
  // in the middle of the correlation id that starts at offset 8, so the handler must keep them
  // until the rest arrives.
  sendRaw(bytes, 0, 10);
  readUntil(1);
  EXPECT_TRUE(collector.messages.empty());
  sendRaw(bytes, 10, bytes.size() - 10);
  readUntil(1);
  ASSERT_EQ(1u, collector.messages.size());
  EXPECT_EQ(7, collector.messages[0]->getCorrelationId());
  EXPECT_EQ(52, collector.messages[0]->getFrameLength());
}

TEST_F(ReadPathTest, LargeFrameArrivesOnceAndWhole) {
  // The payload is chosen so that the whole frame is 40000 bytes. With the 22-byte frame behind
  // it, the 40022 bytes go out as eight slices of 5000 and a last one of 22, which is exactly the
  // second frame.
  std::vector<byte> bytes = frame(9, 40000 - 22);
  std::vector<byte> second = frame(10, 0);
  bytes.insert(bytes.end(), second.begin(), second.end());
  for (size_t sent = 0; sent < bytes.size(); sent += 5000) {
    sendRaw(bytes, sent, std::min<size_t>(5000, bytes.size() - sent));
    readUntil(2);
  }
  readUntil(2);
  ASSERT_EQ(2u, collector.messages.size());
  EXPECT_EQ(40000, collector.messages[0]->getFrameLength());
  EXPECT_EQ(10, collector.messages[1]->getCorrelationId());
}

TEST_F(ReadPathTest, ThrowingHandlerLosesOnlyItsOwnMessage) {
  collector.throwFor = 1;
  std::vector<byte> bytes = frame(1, 4);
  std::vector<byte> second = frame(2, 4);
  bytes.insert(bytes.end(), second.begin(), second.end());
  testing::StdoutCapture capture;
  // Both frames go out in one send, so the second can already be waiting behind the first when the
  // collector throws.
  sendRaw(bytes, 0, bytes.size());
  readUntil(1);
  capture.text();
  ASSERT_EQ(1u, collector.messages.size());
  EXPECT_EQ(2, collector.messages[0]->getCorrelationId());
  EXPECT_TRUE(connection->live);
  // The stream is intact afterwards.
  std::vector<byte> third = frame(3, 4);
  sendRaw(third, 0, third.size());
  // The count covers everything collected so far: message 2 is still there, so waiting for the
  // third frame means waiting for two.
  readUntil(2);
  ASSERT_EQ(2u, collector.messages.size());
  EXPECT_EQ(3, collector.messages[1]->getCorrelationId());
}

TEST_F(ReadPathTest, MalformedFrameClosesTheConnection) {
  std::vector<byte> bytes = frame(1, 4);
  // The true length is 26, which fits in the lowest byte, so changing that byte alone makes the
  // length 5, less than the 22 of a header.
  bytes[0] = 5;  // a frame length below the header size
  testing::StdoutCapture capture;
  sendRaw(bytes, 0, bytes.size());
  readUntil(1);
  const std::string text = capture.text();
  EXPECT_FALSE(connection->live);
  EXPECT_TRUE(collector.messages.empty());
  EXPECT_NE(std::string::npos, text.find("[IOHandler::handleSocketException] Closing socket to endpoint"));
}

TEST_F(ReadPathTest, ClosedPeerClosesTheConnectionOnce) {
  peer.reset();
  testing::StdoutCapture capture;
  readUntil(1);
  // The read handler has already closed the connection; this second close must add no log line.
  connection->close();
  const std::string text = capture.text();
  EXPECT_FALSE(connection->live);
  EXPECT_NE(std::string::npos, text.find("Connection closed by remote"));
  // The first and the last match are at the same place, so the line was logged no more than once;
  // the next check shows that it was logged at all.
  EXPECT_EQ(text.find("Closing connection (id:"), text.rfind("Closing connection (id:"));
  EXPECT_NE(std::string::npos, text.find("Closing connection (id:-1) to "));
}

// A promise holding a request of `size` bytes with correlation id `id`.
boost::shared_ptr<CallPromise> requestOf(int64_t id, int32_t size = 22) {
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  std::unique_ptr<protocol::ClientMessage> request = protocol::ClientMessage::createForEncode(size);
  // The id is set before the hand-over, since the local pointer is empty once the promise has
  // taken the message.
  request->setCorrelationId(id);
  promise->setRequest(std::move(request));
  return promise;
}

TEST_F(ConnectionFixture, IdleConnectionIsWrittenOnTheCallersThread) {
  // The test thread is also the one that reads the peer, so a write that blocked on a full socket
  // could never be relieved.
  connection->getSocket().setBlocking(false);
  for (int64_t id = 1; id <= 3; ++id) {
    connection->write(requestOf(id));
  }
  // Nothing was handed to the write selector.
  EXPECT_EQ(0u, out.taskCount());
  EXPECT_EQ(0u, connection->getWriteHandler().queueSize());
  byte received[66];
  // Three header-only requests make 3 * 22 = 66 bytes, and MSG_WAITALL holds the call until all
  // are in. The frames start at 0, 22 and 44, and the lowest byte of each correlation id lies 8
  // further on.
  ASSERT_EQ(66, peer->receive(received, sizeof(received), MSG_WAITALL));
  EXPECT_EQ(1, received[8]);
  EXPECT_EQ(2, received[22 + 8]);
  EXPECT_EQ(3, received[44 + 8]);
}

TEST_F(ConnectionFixture, WritesBehindAPartialWriteQueueInOrderAndScheduleOneTask) {
  connection->getSocket().setBlocking(false);
  const int size = 4 * 1024 * 1024;
  // More than the socket takes at once: the rest stays with the write selector, which gets one task.
  connection->write(requestOf(7, size));
  EXPECT_EQ(1u, out.taskCount());
  for (int64_t id = 1; id <= 3; ++id) {
    // Sent directly, these would land in the middle of the unfinished frame, so they have to queue
    // behind it. The task already scheduled covers them too.
    connection->write(requestOf(id));
  }
  EXPECT_EQ(1u, out.taskCount());
  // Three, not four: the partly sent request is no longer counted in the queue.
  EXPECT_EQ(3u, connection->getWriteHandler().queueSize());
  // Runs the scheduled task on the test thread, which plays the write selector's part from here
  // on.
  out.processListenerQueue();
  std::vector<byte> received;
  std::vector<byte> chunk(65536);
  peer->setBlocking(false);
  // Writing and draining take turns on one thread, as the socket takes more only after the peer
  // has read. The cap on passes turns lost bytes into a failed size check instead of an endless
  // loop.
  for (int i = 0; i < 100000 && received.size() < static_cast<size_t>(size + 66); ++i) {
    connection->getWriteHandler().handle();
    const int n = peer->receive(chunk.data(), static_cast<int>(chunk.size()), 0);
    received.insert(received.end(), chunk.begin(), chunk.begin() + n);
  }
  ASSERT_EQ(static_cast<size_t>(size + 66), received.size());
  EXPECT_EQ(0u, connection->getWriteHandler().queueSize());
  EXPECT_EQ(7, received[8]);
  EXPECT_EQ(1, received[size + 8]);
  EXPECT_EQ(2, received[size + 22 + 8]);
  EXPECT_EQ(3, received[size + 44 + 8]);
  // Drained and found idle: the next write goes out directly again.
  connection->getWriteHandler().handle();
  connection->write(requestOf(4));
  EXPECT_EQ(0u, out.taskCount());
  byte last[22];
  // Blocking again, so that the receive waits for all 22 bytes.
  peer->setBlocking(true);
  ASSERT_EQ(22, peer->receive(last, sizeof(last), MSG_WAITALL));
  EXPECT_EQ(4, last[8]);
}

TEST_F(ConnectionFixture, FailedDirectWriteIsReportedByTheWriteSelector) {
  connection->getSocket().setBlocking(false);
  // With the other end gone before the write, the direct send fails.
  peer.reset();
  testing::StdoutCapture capture;
  connection->write(requestOf(1));
  // The caller's thread neither closes the connection nor logs; the write selector's task does.
  EXPECT_TRUE(connection->live);
  EXPECT_EQ(1u, out.taskCount());
  out.processListenerQueue();
  // The handler meets the send error here, and it is this step that closes the connection and
  // logs.
  connection->getWriteHandler().handle();
  const std::string text = capture.text();
  EXPECT_FALSE(connection->live);
  EXPECT_NE(std::string::npos, text.find("[IOHandler::handleSocketException] Closing socket to endpoint"));
  EXPECT_NE(std::string::npos, text.find("Error socket send "));
  EXPECT_EQ(text.find("Closing connection (id:"), text.rfind("Closing connection (id:"));
}

TEST_F(ConnectionFixture, PartialWriteResumesAtFirstUnsentByte) {
  connection->getSocket().setBlocking(false);
  const int size = 4 * 1024 * 1024;
  std::unique_ptr<protocol::ClientMessage> request = protocol::ClientMessage::createForEncode(size);
  // Stays valid after the move because the promise, held until the end of the test, owns the
  // message.
  const protocol::ClientMessage* raw = request.get();
  boost::shared_ptr<CallPromise> promise = boost::make_shared<CallPromise>();
  promise->setRequest(std::move(request));
  connection->write(promise);
  out.processListenerQueue();
  std::vector<byte> received;
  std::vector<byte> chunk(65536);
  peer->setBlocking(false);
  for (int i = 0; i < 100000 && received.size() < static_cast<size_t>(size); ++i) {
    connection->getWriteHandler().handle();
    const int n = peer->receive(chunk.data(), static_cast<int>(chunk.size()), 0);
    received.insert(received.end(), chunk.begin(), chunk.begin() + n);
  }
  ASSERT_EQ(static_cast<size_t>(size), received.size());
  // Sending in pieces must leave the message's own frame length as it was.
  EXPECT_EQ(size, raw->getFrameLength());
  EXPECT_EQ(0, received[size - 1]);
  EXPECT_EQ(static_cast<byte>(size & 0xff), received[0]);
}

TEST_F(ConnectionFixture, BlockingReadReturnsWholeFrames) {
  // Whole frames of 22, 16384 and 40000 bytes. The id is payload + 1, so each round expects a
  // different one and a frame left over from an earlier round would show.
  for (int payload : {0, 16384 - 22, 40000 - 22}) {
    std::vector<byte> bytes = frame(payload + 1, payload);
    sendRaw(bytes, 0, bytes.size());
    std::unique_ptr<protocol::ClientMessage> message = connection->readBlocking(5000);
    ASSERT_TRUE(message);
    EXPECT_EQ(payload + 22, message->getFrameLength());
    EXPECT_EQ(payload + 1, message->getCorrelationId());
  }
}

TEST_F(ConnectionFixture, BlockingReadJoinsFragments) {
  std::vector<byte> bytes = frame(5, 10, 0x80);
  std::vector<byte> last = frame(5, 6, 0x40);
  bytes.insert(bytes.end(), last.begin(), last.end());
  sendRaw(bytes, 0, bytes.size());
  std::unique_ptr<protocol::ClientMessage> message = connection->readBlocking(5000);
  ASSERT_TRUE(message);
  // The joined message counts one header: 22 + 10 + 6 = 38, while the two frames on the wire take
  // 32 + 28 = 60.
  EXPECT_EQ(22 + 10 + 6, message->getFrameLength());
}

TEST_F(ConnectionFixture, BoundedBlockingReadTimesOut) {
  std::vector<byte> bytes = frame(5, 10);
  // Half a frame, then silence: the bound holds also in the middle of a frame.
  sendRaw(bytes, 0, 12);
  try {
    connection->readBlocking(100);
    FAIL() << "no exception";
  } catch (exception::IOException& e) {
    // The source tells the read's own time-out from an error raised by the socket.
    EXPECT_EQ("Connection::readBlocking", e.getSource());
  }
}

TEST_F(ConnectionFixture, OwnerConnectionCloseNamesItself) {
  // The fixture's connection is not an owner connection, so this test builds its own pair; the
  // last argument of make is what sets the role.
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  Socket other(fds[1]);
  boost::shared_ptr<Connection> owner =
      ConnectionTestPeer::make(std::unique_ptr<Socket>(new Socket(fds[0])), in, out, collector, true);
  testing::StdoutCapture capture;
  owner->close();
  owner->close();
  const std::string text = capture.text();
  EXPECT_NE(std::string::npos, text.find(" as the owner connection."));
  EXPECT_EQ(text.find("Closing connection (id:"), text.rfind("Closing connection (id:"));
}

TEST_F(ConnectionFixture, HandingOverTheHeldMessageKeepsIt) {
  std::vector<byte> bytes = frame(8, 0);
  sendRaw(bytes, 0, bytes.size());
  std::unique_ptr<protocol::ClientMessage> message = protocol::ClientMessage::createForEncode(22);
  protocol::ClientMessage* raw = message.get();
  connection->handleMessage(*connection, std::move(message));
  // For a moment two unique_ptrs own the same message. The connection has to notice that it is
  // handed what it already holds, since replacing it in the usual way would free the message and
  // keep a dangling pointer.
  connection->handleMessage(*connection, std::unique_ptr<protocol::ClientMessage>(raw));
  // Still held (not freed): a blocking read replaces it without a double free.
  std::unique_ptr<protocol::ClientMessage> read = connection->readBlocking(5000);
  // Id 8 belongs to the frame sent at the start, so the result comes from the socket and is not
  // the message that was held.
  EXPECT_EQ(8, read->getCorrelationId());
}

TEST_F(ConnectionFixture, HeartBeatingFailsOnceUntilItSucceeds) {
  testing::StdoutCapture capture;
  connection->heartBeatingFailed();
  // A repeated failure is silent; only a success in between arms the warning again. Of the three
  // failures here, the first and the third warn, which gives two lines.
  connection->heartBeatingFailed();
  connection->heartBeatingSucceed();
  connection->heartBeatingFailed();
  const std::vector<std::string> lines = capture.lines();
  int warnings = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The two spaces after "connection" are part of the logged text, so the match depends on them.
    if (lines[i].find("Heartbeat to connection  ") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(2, warnings);
  EXPECT_FALSE(connection->isHeartBeating());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
