// Clocks, sleeps, thread ids and bounded formatting.
#include "korvane/util/Util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "korvane/util/Thread.h"

namespace korvane {
namespace util {

// Gathers small wrappers over the platform's clocks, sleeps, string calls and thread ids, plus two
// text helpers. Both sleeps go through sleepmillis, which picks the cancellable sleep for library
// threads.
long getThreadId() { return Thread::getThreadID(); }

void sleepmillis(int64_t milliseconds) {
  if (milliseconds < 0) {
    milliseconds = 0;
  }
  // A library thread sleeps on its own wake-up condition so that cancelling it ends the sleep.
  Thread* current = Thread::current();
  if (current != nullptr) {
    // Called even for 0 ms, which ConditionVariable::waitCancellably uses to look for
    // cancellation.
    current->cancellableSleepMillis(milliseconds);
  } else if (milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void sleep(int64_t seconds) {
  // The largest number of seconds whose product with 1000 still fits in int64_t.
  const int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
  sleepmillis(std::max<int64_t>(0, std::min(seconds, kMaxSeconds)) * 1000);
}

int64_t currentTimeMillis() {
  static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
  const boost::posix_time::time_duration sinceEpoch =
      boost::posix_time::microsec_clock::universal_time() - kEpoch;
  return static_cast<int64_t>(sinceEpoch.total_microseconds() / 1000);
}

// Unaffected by changes to the system time, unlike currentTimeMillis, so deadlines and elapsed
// times are computed from it.
int64_t monotonicTimeMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int localtime(const time_t* clock, struct tm* result) {
  return localtime_r(clock, result) != nullptr ? 0 : -1;
}

char* strtok(char* text, const char* delimiters, char** savePosition) {
  return strtok_r(text, delimiters, savePosition);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // The length the full text needs, so a result of size or more means it was cut.
  return length;
}

// Steps by 32 bytes, then 8, then 1; a step that meets a high bit leaves the exact place to the
// finer loops. With the first such byte at offset 37, the loops stop at 32, 32 and 37. memcpy
// allows any alignment.
size_t asciiPrefixLength(const void* bytes, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t words[4];
    std::memcpy(words, p + i, sizeof(words));
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) {
      break;
    }
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof(word));
    if ((word & kHighBits) != 0) {
      break;
    }
  }
  while (i < n && p[i] < 0x80) {
    ++i;
  }
  return i;
}

void gitDateToKorvaneLogDate(std::string& date) {
  date.erase(std::remove(date.begin(), date.end(), '"'), date.end());
  // Tested after the quotes are gone, so the quoted form matches too and keeps its text.
  if (date == "NOT_FOUND") {
    return;
  }
  date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
}

}  // namespace util
}  // namespace korvane
