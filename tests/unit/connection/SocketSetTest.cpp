// SocketSet: refusals, removal logging and the poll list for any descriptor number.
#include "korvane/client/connection/SocketSet.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "korvane/client/Socket.h"
#include "korvane/util/ILogger.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace connection {
namespace {

TEST(SocketSetTest, NegativeDescriptorIsRefusedWithWarning) {
  SocketSet set;
  Socket invalid(-1);
  testing::StdoutCapture capture;
  set.insertSocket(&invalid);
  const std::string out = capture.text();
  EXPECT_NE(std::string::npos,
            out.find("[SocketSet::insertSocket] Socket id:-1, Should be 0 or greater than 0."));
  EXPECT_EQ(0u, set.size());
}

// The set never holds 5, so both removals miss; the first runs before the capture starts, so the
// text found can come only from the second.
TEST(SocketSetTest, SecondRemovalLogsAtFinest) {
  SocketSet set;
  set.removeSocketId(5);
  util::ILogger::getLogger()->setLogLevel(util::FINEST);
  testing::StdoutCapture capture;
  set.removeSocketId(5);
  const std::string out = capture.text();
  // The logger is reached through a static getter and outlives this test, so the level goes down
  // to INFO before the checks.
  util::ILogger::getLogger()->setLogLevel(util::INFO);
  EXPECT_NE(std::string::npos,
            out.find("[SocketSet::removeSocket] Socket with id 5  was not found among the sockets."));
}

TEST(SocketSetTest, PollListIsAscendingWithoutDuplicatesAndTakesLargeDescriptors) {
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  // The soft limit must exceed the descriptor numbers asked for below, and can rise no further
  // than the hard limit: with a hard limit of 1024 it becomes 1024 and the test is skipped.
  if (limit.rlim_cur < 1300) {
    limit.rlim_cur = limit.rlim_max < 1300 ? limit.rlim_max : 1300;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1300) {
    GTEST_SKIP() << "descriptor limit below 1300";
  }
  const int low = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(low, 0);
  // F_DUPFD returns the lowest free descriptor at or above its argument, which gives numbers past
  // the 1024 that an fd_set usually holds without opening a thousand files.
  const int mid = fcntl(low, F_DUPFD, 1100);
  const int high = fcntl(low, F_DUPFD, 1200);
  ASSERT_GE(mid, 1100);
  ASSERT_GE(high, 1200);
  Socket a(high);
  Socket b(low);
  Socket c(mid);
  SocketSet set;
  // Inserted as high, low, mid, then low again, so neither insertion order nor a plain append
  // would pass the checks below.
  set.insertSocket(&a);
  set.insertSocket(&b);
  set.insertSocket(&c);
  set.insertSocket(&b);
  std::vector<struct pollfd> fds;
  EXPECT_EQ(3u, set.fillPollFds(fds, POLLIN));
  ASSERT_EQ(3u, fds.size());
  EXPECT_EQ(low, fds[0].fd);
  EXPECT_EQ(mid, fds[1].fd);
  EXPECT_EQ(high, fds[2].fd);
  EXPECT_EQ(POLLIN, fds[0].events);
  set.removeSocket(&c);
  EXPECT_FALSE(set.contains(mid));
  EXPECT_TRUE(set.contains(high));
}

TEST(SocketSetTest, EmptySetFillsNothing) {
  SocketSet set;
  std::vector<struct pollfd> fds;
  EXPECT_EQ(0u, set.fillPollFds(fds, POLLOUT));
  EXPECT_TRUE(fds.empty());
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
