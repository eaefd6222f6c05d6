// Socket over loopback: connect outcomes, would-block results, closed peers, two-step close.
#include "korvane/client/Socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/client/Address.h"
#include "korvane/client/connection/OutputSocketStream.h"
#include "korvane/client/connection/ServerSocket.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ByteBuffer.h"

namespace korvane {
namespace client {
namespace {

using connection::OutputSocketStream;
using connection::ServerSocket;

// A connected pair over loopback: `client` dialled, `server` accepted.
struct LoopbackPair {
  // Port 0 lets the system pick a free port, and the client dials the loopback address of the
  // listener's family. One thread is enough: the kernel completes the connection from the listen
  // queue before accept is called. The checks are EXPECT because gtest's ASSERT macros cannot be
  // used in a constructor.
  LoopbackPair() : listener(0) {
    client.reset(new Socket(Address(listener.isIpv4() ? "127.0.0.1" : "::1", listener.getPort())));
    EXPECT_EQ(0, client->connect(5000));
    struct sockaddr_storage peer;
    server = listener.accept(peer, 5000);
  }
  ServerSocket listener;
  std::unique_ptr<Socket> client;
  std::unique_ptr<Socket> server;
};

// A port on which nothing listens (bound and closed again).
int freePort() {
  ServerSocket listener(0);
  return listener.getPort();
}

TEST(SocketTest, UnresolvableHostThrowsFromGetInfo) {
  try {
    // The `.invalid` domain is reserved and never resolves. The exception has to come from the
    // constructor, before any connect.
    Socket socket(Address("no-such-host.invalid", 5701));
    FAIL() << "resolved";
  } catch (exception::IOException& e) {
    EXPECT_EQ("Socket::getInfo", e.getSource());
    // A find result of 0 means that the message starts with the address.
    EXPECT_EQ(0u, e.getMessage().find("Address["));
    EXPECT_NE(std::string::npos, e.getMessage().find(" getaddrinfo error: "));
  }
}

TEST(SocketTest, ConnectToClosedPortReportsError) {
  Socket socket(Address("127.0.0.1", freePort()));
  // A refused connection is reported through a non-zero return value, not through an exception.
  EXPECT_NE(0, socket.connect(5000));
}

TEST(SocketTest, ConnectLeavesSocketBlocking) {
  LoopbackPair pair;
  const int flags = fcntl(pair.client->getSocketId(), F_GETFL, 0);
  EXPECT_EQ(0, flags & O_NONBLOCK);
}

// Fixed buffer sizes would switch the kernel's autotuning off: large frames then crawl over loopback.
TEST(SocketTest, LeavesBufferSizesToTheKernel) {
  Socket socket(Address("127.0.0.1", freePort()));
  // An untouched socket of the same family supplies the expected sizes, so no system-specific
  // number is written into the test.
  const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(plain, 0);
  for (int option : {SO_RCVBUF, SO_SNDBUF}) {
    int size = 0, kernelDefault = 0;
    socklen_t length = sizeof(size);
    ASSERT_EQ(0, getsockopt(socket.getSocketId(), SOL_SOCKET, option, &size, &length));
    // getsockopt overwrites the length, so it is set again before the second call.
    length = sizeof(kernelDefault);
    ASSERT_EQ(0, getsockopt(plain, SOL_SOCKET, option, &kernelDefault, &length));
    EXPECT_EQ(kernelDefault, size) << (option == SO_RCVBUF ? "SO_RCVBUF" : "SO_SNDBUF");
  }
  ::close(plain);
}

TEST(SocketTest, ReceiveFromClosedPeerThrows) {
  LoopbackPair pair;
  // Destroying the server socket ends the stream. The client must report that as an exception,
  // since a return of 0 already means that a non-blocking socket has no data yet.
  pair.server.reset();
  char buffer[4];
  try {
    pair.client->receive(buffer, sizeof(buffer), 0);
    FAIL() << "no exception";
  } catch (exception::IOException& e) {
    EXPECT_EQ("Socket::receive", e.getSource());
    EXPECT_EQ("Connection closed by remote", e.getMessage());
  }
}

TEST(SocketTest, NonBlockingReceiveWithoutDataReturnsZero) {
  LoopbackPair pair;
  pair.client->setBlocking(false);
  char buffer[4];
  EXPECT_EQ(0, pair.client->receive(buffer, sizeof(buffer), 0));
}

TEST(SocketTest, NonBlockingSendToFullBufferReturnsZero) {
  LoopbackPair pair;
  pair.client->setBlocking(false);
  std::vector<char> chunk(65536, 'x');
  int sent = 1;
  // The server never reads, so the kernel buffers fill up. A partial send is still positive and
  // the loop goes on until send returns 0. The bound of 10000 chunks of 65536 bytes, about 655 MB,
  // ends the loop if that never happens.
  for (int i = 0; i < 10000 && sent > 0; ++i) {
    sent = pair.client->send(chunk.data(), static_cast<int>(chunk.size()));
  }
  EXPECT_EQ(0, sent);
}

TEST(SocketTest, SendToResetPeerThrowsWithoutSignal) {
  // With the default action a SIGPIPE would kill the test process, so merely getting to the end
  // shows that send raised none.
  signal(SIGPIPE, SIG_DFL);
  LoopbackPair pair;
  // Lingering switched on with a time of zero makes the close send a reset instead of an orderly
  // end of stream.
  struct linger reset = {1, 0};
  setsockopt(pair.server->getSocketId(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  pair.server.reset();
  const char byte = 'x';
  bool thrown = false;
  // The first sends may still succeed until the reset has been processed, hence the retries a
  // millisecond apart.
  for (int i = 0; i < 100 && !thrown; ++i) {
    try {
      pair.client->send(&byte, 1);
      usleep(1000);
    } catch (exception::IOException& e) {
      EXPECT_EQ("Socket::send ", e.getSource());
      EXPECT_EQ(0u, e.getMessage().find("Error socket send "));
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
}

TEST(SocketTest, CloseWakesBlockedReaderAndActsOnce) {
  LoopbackPair pair;
  const int descriptor = pair.client->getSocketId();
  pair.client->close();
  EXPECT_FALSE(pair.client->isOpen());
  // The descriptor stays allocated until destruction, so no other socket can take its number.
  EXPECT_EQ(descriptor, pair.client->getSocketId());
  // fcntl gives -1 for a descriptor that is not open, so this shows that close() has not released
  // the number yet.
  EXPECT_NE(-1, fcntl(descriptor, F_GETFD));
  char buffer[4];
  EXPECT_THROW(pair.client->receive(buffer, sizeof(buffer), MSG_WAITALL), exception::IOException);
  // A second close must do no harm. The descriptor itself is released only by the destructor in
  // the next line.
  pair.client->close();
  pair.client.reset();
  EXPECT_EQ(-1, fcntl(descriptor, F_GETFD));
}

TEST(SocketTest, WaitReadableTimesOutAndSeesData) {
  LoopbackPair pair;
  EXPECT_FALSE(pair.client->waitReadable(10));
  const char byte = 'x';
  ASSERT_EQ(1, pair.server->send(&byte, 1));
  EXPECT_TRUE(pair.client->waitReadable(5000));
}

TEST(SocketTest, OutputSocketStreamWritesBigEndianInt) {
  LoopbackPair pair;
  OutputSocketStream stream(*pair.client);
  // 258 is 0x0102 and goes out as 0, 0, 1, 2; the short gives 3, 4; writeByte keeps only the low
  // byte of 0x105, which is 5. The vector follows without a length prefix, so 4 + 2 + 1 + 3 makes
  // 10 bytes.
  stream.writeInt(258);
  stream.writeShort(0x0304);
  stream.writeByte(0x105);
  std::vector<byte> preamble;
  preamble.push_back(0x43);
  preamble.push_back(0x42);
  preamble.push_back(0x32);
  stream.write(preamble);
  byte received[10];
  ASSERT_EQ(10, pair.server->receive(received, sizeof(received), MSG_WAITALL));
  const byte expected[10] = {0, 0, 1, 2, 3, 4, 5, 0x43, 0x42, 0x32};
  EXPECT_EQ(0, memcmp(expected, received, sizeof(expected)));
}

TEST(SocketTest, ByteBufferReadFromAdvancesPositionAndRespectsMax) {
  LoopbackPair pair;
  const char text[] = "abcdefgh";
  ASSERT_EQ(8, pair.server->send(text, 8));
  byte storage[16];
  util::ByteBuffer buffer(storage, sizeof(storage));
  // All eight bytes were sent, but the limit of 3 leaves five in the socket for the next read,
  // which continues at position 3.
  EXPECT_EQ(3, buffer.readFrom(*pair.client, 3, MSG_WAITALL));
  EXPECT_EQ(3u, buffer.position());
  EXPECT_EQ(5, buffer.readFrom(*pair.client, 5, MSG_WAITALL));
  EXPECT_EQ(8u, buffer.position());
  EXPECT_EQ(0, memcmp(storage, text, 8));
  // The stream is now empty, and a blocking read would wait here. Without blocking it returns 0
  // and must leave the position alone.
  pair.client->setBlocking(false);
  EXPECT_EQ(0, buffer.readFrom(*pair.client));
  EXPECT_EQ(8u, buffer.position());
}

// Descriptors above 1024 must work everywhere: connect and readiness waits use poll.
TEST(SocketTest, WorksWithDescriptorsAbove1024) {
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur < 1200) {
    // The soft limit can be raised only as far as the hard limit; if that is below 1200, the test
    // is skipped.
    limit.rlim_cur = limit.rlim_max < 1200 ? limit.rlim_max : 1200;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1200) {
    GTEST_SKIP() << "descriptor limit below 1200";
  }
  std::vector<int> fillers;
  // open returns the lowest free number, so once it reaches 1100 all lower ones are taken and the
  // sockets created next must land above 1024. The limit of 1200 leaves room for them.
  while (fillers.empty() || fillers.back() < 1100) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fillers.push_back(fd);
  }
  {
    // The inner scope closes the sockets before the fillers are released.
    LoopbackPair pair;
    EXPECT_GT(pair.client->getSocketId(), 1024);
    const char byte = 'x';
    ASSERT_EQ(1, pair.server->send(&byte, 1));
    EXPECT_TRUE(pair.client->waitReadable(5000));
  }
  for (size_t i = 0; i < fillers.size(); ++i) {
    close(fillers[i]);
  }
}

}  // namespace
}  // namespace client
}  // namespace korvane
