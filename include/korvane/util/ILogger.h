// The process-wide logger: one line per call on standard output, under one mutex, below a level threshold.
#ifndef KORVANE_UTIL_ILOGGER_H_
#define KORVANE_UTIL_ILOGGER_H_

#include <atomic>
#include <cstddef>
#include <string>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// Log levels; the threshold holds the same numbers.
enum LogLevel { FINEST = 20, INFO = 50, WARNING = 90, SEVERE = 100 };

// A line of level L is printed when the threshold is at or below L. Each line reads: local time text
// ("%b %d, %Y %I:%M:%S %p", empty when it cannot be formed), " INFO: " (or FINEST, WARNING, SEVERE), the
// prefix, " [", the POSIX thread id, "] ", the message, newline. Any thread may log; the logger's mutex is
// the innermost lock of the library (nothing is locked while it is held). A suppressed line costs one
// atomic read: callers that build expensive texts test `isEnabled` first.
class ILogger {
 public:
  // The one logger, built on first use (threshold INFO, empty prefix); it is never destroyed, so threads
  // may log while the process exits.
  static ILogger* getLogger();

  ILogger(const ILogger&) = delete;
  ILogger& operator=(const ILogger&) = delete;

  // Sets the threshold for the very next line of any thread. Any integer is taken: above 100 silences the
  // logger, 20 or below prints everything.
  void setLogLevel(int level) { threshold_.store(level, std::memory_order_relaxed); }
  // Replaces the prefix printed after the level name.
  void setPrefix(const std::string& prefix);

  bool isEnabled(int level) const { return level >= threshold_.load(std::memory_order_relaxed); }
  bool isFinestEnabled() const { return isEnabled(FINEST); }

  void finest(const std::string& message) { log(FINEST, message); }
  void info(const std::string& message) { log(INFO, message); }
  void warning(const std::string& message) { log(WARNING, message); }
  void severe(const std::string& message) { log(SEVERE, message); }

  // Fills `buffer` (of `size` bytes) with the current local time text as a line uses it, the empty text
  // when it cannot be formed or does not fit; returns `buffer`.
  char* getTime(char* buffer, size_t size) const;

 private:
  ILogger();

  void log(int level, const std::string& message) {
    if (isEnabled(level)) {
      writeLine(level, message);
    }
  }
  void writeLine(int level, const std::string& message) KORVANE_EXCLUDES(mutex_);

  std::atomic<int> threshold_;
  std::string prefix_ KORVANE_GUARDED_BY(mutex_);
  Mutex mutex_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_ILOGGER_H_
