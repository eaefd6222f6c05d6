// The read handler over a socket pair: small frames through its read buffer, many per receive; the rest of
// a longer frame received straight into the frame, however the stream is cut; the frame's memory bounded
// by what arrived; refused headers sizing nothing.
#include "korvane/client/connection/ReadHandler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
#include "korvane/client/protocol/PartialMessageBudget.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "unit/connection/ConnectionTestPeer.h"
#include "unit/connection/SocketPairConnection.h"
#include "unit/protocol/FrameBytes.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

using fixture::frame;
using protocol::ClientMessage;
using protocol::ClientMessageBuilder;
using protocol::ClientMessageBuilderTestPeer;
using protocol::ClientMessageTestPeer;
typedef std::vector<byte> Bytes;

Bytes bytesOf(const ClientMessage& message) {
  Bytes bytes(static_cast<size_t>(message.getFrameLength()));
  message.copyTo(bytes.data(), message.getFrameLength());
  return bytes;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

class ReadHandlerTest : public fixture::ConnectionFixture {
 protected:
  void SetUp() override {
    fixture::ConnectionFixture::SetUp();
    connection->getSocket().setBlocking(false);
  }

  // Reads with `handler` until nothing more is readable or the connection closed.
  void drain(ReadHandler& handler) {
    for (int i = 0; i < 1000000 && connection->live && connection->getSocket().waitReadable(0); ++i) {
      handler.handle();
    }
  }
};

TEST_F(ReadHandlerTest, FramesCutAtEveryBoundaryArriveWhole) {
  // With a read buffer of 64 bytes, frames and fragments of a few hundred bytes are received straight into
  // their own buffers once their header is in; the small ones around them go through the read buffer.
  const Bytes small = frame(1, 8);
  const Bytes large = frame(2, 300);
  const Bytes largeFirst = frame(3, 200, 0x80);
  const Bytes between = frame(4, 0);
  const Bytes last = frame(3, 10, 0x40);
  Bytes stream;
  for (const Bytes* part : {&small, &large, &largeFirst, &between, &last, &small, &small, &small}) {
    append(stream, *part);
  }
  Bytes joined = largeFirst;
  joined.insert(joined.end(), last.begin() + 22, last.end());
  const uint32_t joinedLength = static_cast<uint32_t>(joined.size());
  for (int i = 0; i < 4; ++i) joined[static_cast<size_t>(i)] = static_cast<byte>(joinedLength >> (8 * i));
  const std::vector<Bytes> expected = {small, large, between, joined, small, small, small};

  // Two sends split at every offset, then sends of every fixed size; one connection throughout.
  std::vector<std::vector<size_t> > cuts;
  for (size_t k = 0; k <= stream.size(); ++k) {
    cuts.push_back({k, stream.size()});
  }
  for (size_t step = 1; step <= stream.size(); step += step < 64 ? 1 : 17) {
    std::vector<size_t> ends;
    for (size_t end = step; end < stream.size(); end += step) {
      ends.push_back(end);
    }
    ends.push_back(stream.size());
    cuts.push_back(ends);
  }
  ReadHandler handler(*connection, in, 64, collector);
  size_t delivered = 0;
  for (const std::vector<size_t>& ends : cuts) {
    SCOPED_TRACE(::testing::Message() << "first send " << ends.front() << " of " << ends.size() << " sends");
    size_t from = 0;
    for (size_t end : ends) {
      sendRaw(stream, from, end - from);
      from = end;
      drain(handler);
    }
    ASSERT_TRUE(connection->live);
    ASSERT_EQ(delivered + expected.size(), collector.messages.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(expected[i], bytesOf(*collector.messages[delivered + i])) << "message " << i;
    }
    delivered = collector.messages.size();
    ASSERT_FALSE(ReadHandlerTestPeer::builder(handler).isWithinFrame());
  }
}

TEST_F(ReadHandlerTest, ALargeFrameInManyPiecesThenSmallFramesInOneReceive) {
  Bytes large = frame(1, 3 * 1024 * 1024);
  for (size_t i = 22; i < large.size(); ++i) large[i] = static_cast<byte>((i * 7) >> 3);
  ReadHandler& handler = connection->getReadHandler();
  for (size_t sent = 0; sent < large.size(); sent += 7001) {
    sendRaw(large, sent, std::min<size_t>(7001, large.size() - sent));
    drain(handler);
  }
  ASSERT_EQ(1u, collector.messages.size());
  EXPECT_EQ(large, bytesOf(*collector.messages[0]));
  // Small frames that arrive together are cut from one receive.
  Bytes smalls;
  for (int64_t id = 2; id <= 11; ++id) append(smalls, frame(id, static_cast<int>(id)));
  sendRaw(smalls, 0, smalls.size());
  handler.handle();
  ASSERT_EQ(11u, collector.messages.size());
  EXPECT_EQ(11, collector.messages[10]->getCorrelationId());
  EXPECT_EQ(22 + 11, collector.messages[10]->getFrameLength());
}

TEST_F(ReadHandlerTest, ALargeFrameAndTheFramesAfterItInOneSend) {
  // Small enough for the socket pair to hold before anything is read.
  Bytes stream = frame(1, 60000);
  for (int64_t id = 2; id <= 4; ++id) append(stream, frame(id, 4));
  ReadHandler& handler = connection->getReadHandler();
  sendRaw(stream, 0, stream.size());
  drain(handler);
  ASSERT_EQ(4u, collector.messages.size());
  EXPECT_EQ(frame(1, 60000), bytesOf(*collector.messages[0]));
  EXPECT_EQ(4, collector.messages[3]->getCorrelationId());
}

TEST_F(ReadHandlerTest, AValueTakenFromAFrameStaysAsItWasWhileMoreFramesArrive) {
  // Values that share their frame's buffer: the frame is gone and later frames of the same sizes are
  // received, in sends of odd sizes, straight into frames of their own; every value keeps its bytes.
  using protocol::testing::FrameBytes;
  using serialization::pimpl::Data;
  ReadHandler& handler = connection->getReadHandler();
  std::vector<Bytes> blobs;
  std::vector<std::unique_ptr<Data> > values;
  for (int i = 0; i < 4; ++i) {
    const size_t size = i % 2 == 0 ? 1024 * 1024 : ClientMessage::kWholeFrameAllocation + 4099;
    blobs.push_back(protocol::testing::blobOf(size, static_cast<korvane::byte>(17 * i + 1)));
    const Bytes reply = FrameBytes(105, i + 1).u8(0).blob(blobs.back()).bytes();
    for (size_t sent = 0; sent < reply.size(); sent += 65521) {
      sendRaw(reply, sent, std::min<size_t>(65521, reply.size() - sent));
      drain(handler);
    }
    ASSERT_EQ(1u, collector.messages.size());
    values.push_back(collector.messages[0]->getNullable<Data>());
    ASSERT_TRUE(values.back());
    collector.messages.clear();
    for (size_t v = 0; v < values.size(); ++v) {
      ASSERT_EQ(blobs[v].size(), values[v]->totalSize()) << "value " << v << " after frame " << i;
      ASSERT_TRUE(std::equal(blobs[v].begin(), blobs[v].end(), values[v]->bytes()))
          << "value " << v << " after frame " << i;
    }
  }
  EXPECT_TRUE(connection->live);
}

TEST_F(ReadHandlerTest, AnAnnouncedFrameTakesMemoryOnlyAsItsBytesArrive) {
  // The largest frame there may be, announced and then sent in part: its buffer never runs ahead of the
  // bytes received by more than the bound.
  Bytes header = frame(1, 0);
  const int32_t announced = ClientMessageBuilder::MAX_FRAME_LENGTH;
  for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<byte>(announced >> (8 * i));
  ReadHandler& handler = connection->getReadHandler();
  sendRaw(header, 0, header.size());
  drain(handler);
  const ClientMessageBuilder& builder = ReadHandlerTestPeer::builder(handler);
  ASSERT_TRUE(builder.isWithinFrame());
  // Pieces small enough for the socket pair to hold while nobody reads.
  const Bytes piece(64 * 1024, 0x3C);
  for (int i = 0; i < 24 * 16; ++i) {
    sendRaw(piece, 0, piece.size());
    drain(handler);
    const int64_t filled = announced - builder.bytesMissing();
    ASSERT_EQ(22 + (i + 1) * static_cast<int64_t>(piece.size()), filled);
    const int64_t allocated =
        ClientMessageTestPeer::allocated(*ClientMessageBuilderTestPeer::current(builder));
    ASSERT_LE(allocated, ClientMessage::kWholeFrameAllocation + ClientMessage::kIncomingGrowth * filled);
  }
  EXPECT_TRUE(connection->live);
  EXPECT_TRUE(collector.messages.empty());
}

TEST_F(ReadHandlerTest, AHeaderPastTheLargestFrameIsRefusedBeforeAnythingIsSized) {
  Bytes bytes = frame(1, 4);
  const int32_t tooLong = ClientMessageBuilder::MAX_FRAME_LENGTH + 1;
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<byte>(tooLong >> (8 * i));
  testing::StdoutCapture capture;
  sendRaw(bytes, 0, bytes.size());
  drain(connection->getReadHandler());
  const std::string text = capture.text();
  EXPECT_FALSE(connection->live);
  EXPECT_EQ(nullptr, ClientMessageBuilderTestPeer::current(
                         ReadHandlerTestPeer::builder(connection->getReadHandler())));
  EXPECT_NE(std::string::npos, text.find("Invalid frame length 268435457"));
}

TEST_F(ReadHandlerTest, ConnectionsOfOneBudgetHoldTogetherAtMostItsBytes) {
  // Three connections and an owner connection whose builders share a budget: the connection that would
  // take the partial messages past it is refused and closed, the owner connection's blocking read too, and
  // a connection that closes or is destroyed gives its bytes back.
  using protocol::testing::FrameBytes;
  std::shared_ptr<protocol::PartialMessageBudget> budget =
      std::make_shared<protocol::PartialMessageBudget>(1000);
  struct Peered {
    std::unique_ptr<Socket> peer;
    boost::shared_ptr<Connection> connection;
  };
  std::vector<Peered> peered;
  for (int i = 0; i < 4; ++i) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    Peered p;
    p.peer.reset(new Socket(fds[1]));
    p.connection = ConnectionTestPeer::make(std::unique_ptr<Socket>(new Socket(fds[0])), in, out, collector,
                                            i == 3, budget);
    peered.push_back(std::move(p));
  }
  const auto firstFragment = [](int64_t id, size_t length) {
    return FrameBytes(104, id, 0x80).raw(Bytes(length - 22, 5)).bytes();
  };
  const auto read = [&](int i, const Bytes& bytes, size_t count) {
    size_t sent = 0;
    while (sent < count) {
      sent += static_cast<size_t>(peered[i].peer->send(bytes.data() + sent, static_cast<int>(count - sent)));
    }
    Connection& c = *peered[i].connection;
    c.getSocket().setBlocking(false);
    for (int n = 0; n < 1000 && c.live && c.getSocket().waitReadable(0); ++n) {
      c.getReadHandler().handle();
    }
  };
  const Bytes first = firstFragment(1, 400);
  read(0, first, first.size());
  const Bytes announced = firstFragment(2, 600);
  read(1, announced, 30);
  EXPECT_EQ(1000, budget->held());
  std::string text;
  {
    testing::StdoutCapture capture;
    const Bytes smallest = firstFragment(3, 22);
    read(2, smallest, smallest.size());
    text = capture.text();
  }
  EXPECT_FALSE(peered[2].connection->live);
  EXPECT_NE(std::string::npos, text.find("Messages in fragments would hold 1022 bytes, more than 1000"))
      << text;
  EXPECT_TRUE(peered[0].connection->live);
  EXPECT_TRUE(peered[1].connection->live);

  const Bytes owners = firstFragment(4, 22);
  ASSERT_EQ(22, peered[3].peer->send(owners.data(), 22));
  EXPECT_THROW(peered[3].connection->readBlocking(5000), exception::IOException);
  EXPECT_EQ(1000, budget->held());

  peered[0].connection->close();
  EXPECT_EQ(600, budget->held());
  peered[1].connection.reset();
  EXPECT_EQ(0, budget->held());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
