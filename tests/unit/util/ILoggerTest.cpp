// Logger line format, thresholds and whole lines under concurrency.
#include "korvane/util/ILogger.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/util/Util.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace util {
namespace {

// Local time text of the line, e.g. "Dec 19, 2026 03:42:07 PM".
const char kTimePattern[] = "[A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M";

// Builds a regular expression, not plain text: prefix and message go in unescaped, so callers must
// escape brackets and dots themselves. The thread id is that of the calling thread, so the pattern
// fits only lines logged by the same thread.
std::string linePattern(const std::string& level, const std::string& prefix, const std::string& message) {
  return std::string(kTimePattern) + " " + level + ": " + prefix + " \\[" + std::to_string(getThreadId()) +
         "\\] " + message;
}

// The tests share one logger, so each puts back the INFO threshold and the empty prefix when it
// ends. Without that, a test's outcome would depend on which tests ran before it.
class ILoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ILogger::getLogger()->setLogLevel(INFO);
    ILogger::getLogger()->setPrefix("");
  }

  // Each message is the lower-case first letter of its level, from which the threshold test
  // rebuilds the expected line.
  static void logAllLevels() {
    ILogger* logger = ILogger::getLogger();
    logger->finest("f");
    logger->info("i");
    logger->warning("w");
    logger->severe("s");
  }
};

TEST_F(ILoggerTest, StartsAtInfoThreshold) {
  ILogger* logger = ILogger::getLogger();
  EXPECT_TRUE(logger->isEnabled(INFO));
  EXPECT_FALSE(logger->isEnabled(FINEST));
  EXPECT_FALSE(logger->isFinestEnabled());
  EXPECT_EQ(logger, ILogger::getLogger());
}

TEST_F(ILoggerTest, LineHasTimePrefixThreadIdAndMessage) {
  ILogger::getLogger()->setPrefix("[KorvaneCppClient3.6.0] [dev]");
  testing::StdoutCapture capture;
  ILogger::getLogger()->info("LifecycleService::LifecycleEvent STARTED");
  const std::string out = capture.text();
  // regex_match must cover the whole output, so this also proves that exactly one line was printed
  // and that it ends in a newline.
  EXPECT_TRUE(
      std::regex_match(out, std::regex(linePattern("INFO", "\\[KorvaneCppClient3\\.6\\.0\\] \\[dev\\]",
                                                   "LifecycleService::LifecycleEvent STARTED") +
                                       "\n")))
      << out;
}

TEST_F(ILoggerTest, EmptyPrefixLeavesTwoBlanks) {
  testing::StdoutCapture capture;
  ILogger::getLogger()->warning("m");
  const std::string out = capture.text();
  // One blank follows the colon and one precedes the bracket; an empty prefix between them leaves
  // both.
  EXPECT_NE(std::string::npos, out.find(" WARNING:  [")) << out;
  EXPECT_TRUE(std::regex_match(out, std::regex(linePattern("WARNING", "", "m") + "\n"))) << out;
}

TEST_F(ILoggerTest, ThresholdSelectsLevels) {
  // A threshold and the levels it lets through, in the order in which logAllLevels writes them.
  // The values 0 and 101 lie outside the named levels: 0 passes everything, 101 nothing.
  struct Case {
    int threshold;
    std::vector<std::string> levels;
  } cases[] = {
      {INFO, {"INFO", "WARNING", "SEVERE"}},
      {FINEST, {"FINEST", "INFO", "WARNING", "SEVERE"}},
      {0, {"FINEST", "INFO", "WARNING", "SEVERE"}},
      {WARNING, {"WARNING", "SEVERE"}},
      {SEVERE, {"SEVERE"}},
      {101, {}},
  };
  for (const Case& c : cases) {
    ILogger::getLogger()->setLogLevel(c.threshold);
    // A new capture for each case, so that the lines of earlier thresholds are not counted.
    testing::StdoutCapture capture;
    logAllLevels();
    const std::vector<std::string> lines = capture.lines();
    // Must stop the test on a mismatch, because the loop below indexes the expected levels by line
    // number.
    ASSERT_EQ(c.levels.size(), lines.size()) << "threshold " << c.threshold;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string message(1, static_cast<char>(std::tolower(c.levels[i][0])));
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(linePattern(c.levels[i], "", message))))
          << "threshold " << c.threshold << ": " << lines[i];
    }
  }
}

TEST_F(ILoggerTest, MessageIsPrintedUnchanged) {
  testing::StdoutCapture capture;
  // The per cent signs would ask for arguments that do not exist if the message were used as a
  // format string. The newline inside it is kept, so one call can print two lines.
  ILogger::getLogger()->info("100% %s %ld\nsecond");
  const std::string out = capture.text();
  EXPECT_NE(std::string::npos, out.find("] 100% %s %ld\nsecond\n")) << out;
}

TEST_F(ILoggerTest, ConcurrentLinesStayWhole) {
  const int kThreads = 4;
  const int kLines = 200;
  // Long enough that a line written in pieces would probably be cut by another thread's output.
  const std::string message(300, 'x');
  testing::StdoutCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&message]() {
      for (int i = 0; i < kLines; ++i) {
        ILogger::getLogger()->info(message);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  const std::vector<std::string> lines = capture.lines();
  // 4 threads with 200 lines each give 800; a torn or merged line can also show up as a wrong
  // count.
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  // The lines come from other threads, so any number is accepted as the id, even a negative one.
  const std::regex whole(std::string(kTimePattern) + " INFO:  \\[-?[0-9]+\\] " + message);
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
}

TEST_F(ILoggerTest, GetTimeFitsOrIsEmpty) {
  // The time text has 24 characters, as in "Dec 19, 2026 03:42:07 PM", and the terminating null
  // makes 25.
  char text[25];
  ILogger::getLogger()->getTime(text, sizeof(text));
  EXPECT_TRUE(std::regex_match(text, std::regex(kTimePattern))) << text;
  char small[8];
  // 8 bytes cannot hold the text, and the result is then an empty string instead of a truncated
  // time.
  EXPECT_STREQ("", ILogger::getLogger()->getTime(small, sizeof(small)));
}

}  // namespace
}  // namespace util
}  // namespace korvane
