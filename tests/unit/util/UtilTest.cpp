// Free helpers of Util.h and IOUtil.
#include "korvane/util/Util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Closeable.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace util {
namespace {

// The conversion works in place, hence the copy into a std::string. Quotes go in every case and
// dashes go from the date, while NOT_FOUND keeps its underscore and a quoted empty text becomes
// empty.
TEST(UtilTest, GitDateToLogDate) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"2026-12-19\"", "20261219"},
      {"\"NOT_FOUND\"", "NOT_FOUND"},
      {"2026-12-19", "20261219"},
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    gitDateToKorvaneLogDate(text);
    EXPECT_EQ(c.out, text) << c.in;
  }
}

TEST(UtilTest, SnprintfTruncatesAndReportsFullLength) {
  char buffer[10];
  std::memset(buffer, 'z', sizeof(buffer));
  // The result is the length of the full text, 20, although the buffer of 10 takes only nine
  // letters and the terminator. The 'z' fill would expose a missing terminator.
  EXPECT_EQ(20, util::snprintf(buffer, sizeof(buffer), "%s", "abcdefghijklmnopqrst"));
  EXPECT_STREQ("abcdefghi", buffer);
  // A null buffer of size 0 only measures: "-1234" has 5 characters.
  EXPECT_EQ(5, util::snprintf(nullptr, 0, "%d", -1234));
  EXPECT_EQ(11, util::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(-2147483648LL)));
  // The full number has 11 characters including the sign; the first nine remain.
  EXPECT_STREQ("-21474836", buffer);
}

TEST(UtilTest, SleepsOfZeroOrLessReturn) {
  sleepmillis(0);
  sleepmillis(-1000000);
  util::sleep(0);
  util::sleep(-5);
  sleepmillis(1);
}

TEST(UtilTest, ClocksAndLocalTime) {
  const int64_t wall = currentTimeMillis();
  const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  // The clocks are read one after the other and cut to whole seconds, so a small difference is
  // allowed.
  EXPECT_LE(std::abs(wall / 1000 - seconds), 2);
  const int64_t a = monotonicTimeMillis();
  EXPECT_LE(a, monotonicTimeMillis());

  // 365 days after the epoch is the start of 1971 in UTC. Zones behind UTC still show 1970, so
  // tm_year may be 70 or 71.
  const time_t when = 86400 * 365;
  struct tm local;
  std::memset(&local, 0, sizeof(local));
  EXPECT_EQ(0, util::localtime(&when, &local));
  EXPECT_GE(local.tm_year, 70);
}

TEST(UtilTest, StrtokIsReentrant) {
  char text[] = "a,b;;c";
  char* save = nullptr;
  std::vector<std::string> tokens;
  // save carries the position between calls, and the text must be a writable array because strtok
  // ends tokens inside it. The adjacent ";;" yields no empty token.
  for (char* t = util::strtok(text, ",;", &save); t != nullptr; t = util::strtok(nullptr, ",;", &save)) {
    tokens.push_back(t);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), tokens);
}

TEST(UtilTest, ThreadIdIsStablePerThread) { EXPECT_EQ(getThreadId(), getThreadId()); }

TEST(UtilTest, AsciiPrefixEndsAtTheFirstHighByteWherever) {
  // Lengths and positions around the 32- and 8-byte steps; the byte past `n` is never looked at.
  for (size_t n = 0; n <= 80; ++n) {
    std::string text(n + 1, 'a');
    text[n] = static_cast<char>(0x80);
    EXPECT_EQ(n, asciiPrefixLength(text.data(), n)) << n;
    // Tries the high byte at each index, so a step over a whole block must still find the exact
    // byte: with the byte at 33 the result is 33, not the block start 32.
    for (size_t high = 0; high < n; ++high) {
      std::string mixed(n, 'z');
      mixed[high] = static_cast<char>(0xC3);
      ASSERT_EQ(high, asciiPrefixLength(mixed.data(), n)) << n << " " << high;
    }
  }
  EXPECT_EQ(0u, asciiPrefixLength(nullptr, 0));
}

TEST(IOUtilTest, TextConversions) {
  EXPECT_EQ("-12", IOUtil::to_string(-12));
  EXPECT_EQ("60", IOUtil::to_string(60));
  struct Case {
    const char* text;
    // Parsing skips leading blanks and stops at the first character that does not fit, so "12abc"
    // gives 12; text without a leading number gives 0.
    int value;
  } cases[] = {{"60", 60}, {"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, IOUtil::to_value<int>(c.text)) << c.text;
  }
}

class FailingResource : public Closeable {
 public:
  enum Mode { kOk, kIException, kOther };
  explicit FailingResource(Mode mode) : mode_(mode), closed_(0) {}
  void close() override {
    // Counted before any throw, so closed() also shows attempts that failed.
    ++closed_;
    if (mode_ == kIException) {
      throw client::exception::IOException("Socket::close", "bad descriptor");
    }
    if (mode_ == kOther) {
      throw std::runtime_error("other");
    }
  }
  int closed() const { return closed_; }

 private:
  Mode mode_;
  int closed_;
};

TEST(IOUtilTest, CloseResourceSwallowsAndLogsIException) {
  // A null resource must be accepted and ignored.
  IOUtil::closeResource(nullptr);
  FailingResource ok(FailingResource::kOk);
  IOUtil::closeResource(&ok);
  EXPECT_EQ(1, ok.closed());

  // The failure is logged at FINEST, so that level must be on for the capture; INFO is set again
  // before the checks.
  ILogger::getLogger()->setLogLevel(FINEST);
  FailingResource failing(FailingResource::kIException);
  std::vector<std::string> lines;
  {
    testing::StdoutCapture capture;
    IOUtil::closeResource(&failing);
    lines = capture.lines();
  }
  ILogger::getLogger()->setLogLevel(INFO);
  EXPECT_EQ(1, failing.closed());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" FINEST: "));
  // The prefix and the exception text are joined without a separator, so "failedExceptionMessage"
  // is the expected text.
  EXPECT_EQ("closeResource failedExceptionMessage {bad descriptor} at Socket::close",
            lines[0].substr(lines[0].find("] ") + 2));

  // Only an IException is swallowed; another exception type reaches the caller.
  FailingResource other(FailingResource::kOther);
  EXPECT_THROW(IOUtil::closeResource(&other), std::runtime_error);
}

}  // namespace
}  // namespace util
}  // namespace korvane
