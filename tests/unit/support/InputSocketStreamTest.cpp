// InputSocketStream over one end of a local socket pair: big-endian and unsigned reads, a closed peer, and
// reads that cannot get all their bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/InputSocketStream.h"
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

// Each test gets a fresh socket pair: the stream under test reads from one end, and the test
// writes raw bytes to the other. The writing end is a plain descriptor, so the fixture has to
// close it itself.
class InputSocketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    reader_.reset(new Socket(fds[0]));
    writer_ = fds[1];
  }
  void TearDown() override { closeWriter(); }
  void write(const std::vector<unsigned char>& bytes) {
    // The few bytes fit in the socket's buffer, so one thread can write first and read afterwards.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(writer_, bytes.data(), bytes.size()));
  }
  void closeWriter() {
    if (writer_ >= 0) ::close(writer_);
    // Marks the end as closed. TearDown calls this again after a test that closed it early, and a
    // second close could hit a descriptor number that has since been reused.
    writer_ = -1;
  }
  // The IOException message of `f`, or "none".
  template <typename F>
  static std::string ioFailure(F f) {
    // Only an IOException is turned into text; another exception type leaves this helper and fails
    // the test.
    try {
      f();
    } catch (const exception::IOException& e) {
      return e.getMessage();
    }
    return "none";
  }

  std::unique_ptr<Socket> reader_;
  int writer_ = -1;
};

TEST_F(InputSocketStreamTest, ReadsBigEndianAndUnsignedValues) {
  InputSocketStream in(*reader_);
  // Read in turn: 00 00 01 02 is 256 + 2 = 258, FF FF FF FE is -2, FF FE is 65534 because shorts
  // are unsigned, and 80 is 128. The last three bytes are booleans, where 80 counts as true just
  // as 01 does.
  write({0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFE, 0x80, 0x80, 0x00, 0x01});
  EXPECT_EQ(258, in.readInt());
  EXPECT_EQ(-2, in.readInt());
  EXPECT_EQ(65534, in.readShort());
  EXPECT_EQ(128, in.readByte());
  EXPECT_TRUE(in.readBoolean());
  EXPECT_FALSE(in.readBoolean());
  EXPECT_TRUE(in.readBoolean());
}

TEST_F(InputSocketStreamTest, AClosedPeerRaisesConnectionClosed) {
  InputSocketStream in(*reader_);
  closeWriter();
  EXPECT_EQ("Connection closed by remote", ioFailure([&] { in.readByte(); }));
}

TEST_F(InputSocketStreamTest, APeerClosingMidValueRaisesInsteadOfAPartialValue) {
  InputSocketStream in(*reader_);
  // Two of the four bytes an int needs.
  write({0x12, 0x34});
  closeWriter();
  EXPECT_EQ("Connection closed by remote", ioFailure([&] { in.readInt(); }));
}

TEST_F(InputSocketStreamTest, ANonBlockingSocketWithoutBytesRaises) {
  InputSocketStream in(*reader_);
  // The writer is still open, so a blocking read would wait forever here. Only the fact that an
  // IOException comes is checked, not its text.
  reader_->setBlocking(false);
  EXPECT_NE("none", ioFailure([&] { in.readShort(); }));
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
