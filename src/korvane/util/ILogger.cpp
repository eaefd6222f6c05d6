// Formats and writes log lines.
#include "korvane/util/ILogger.h"

#include <cstdio>
#include <ctime>

#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

// 24 characters and the terminator, e.g. "Dec 19, 2026 03:42:07 PM".
const size_t kTimeTextSize = 25;

}  // namespace

ILogger* ILogger::getLogger() {
  // Deliberately leaked: threads still running at exit may log after static destruction.
  static ILogger* const logger = new ILogger();
  return logger;
}

ILogger::ILogger() : threshold_(INFO) {}

void ILogger::setPrefix(const std::string& prefix) {
  LockGuard guard(mutex_);
  prefix_ = prefix;
}

char* ILogger::getTime(char* buffer, size_t size) const {
  if (size == 0) {
    return buffer;
  }
  buffer[0] = '\0';
  const time_t now = std::time(nullptr);
  struct tm local;
  if (util::localtime(&now, &local) != 0) {
    return buffer;
  }
  const size_t limit = size < kTimeTextSize ? size : kTimeTextSize;
  if (std::strftime(buffer, limit, "%b %d, %Y %I:%M:%S %p", &local) == 0) {
    buffer[0] = '\0';
  }
  return buffer;
}

void ILogger::writeLine(int level, const std::string& message) {
  // Same text as the per-level formats "%s INFO: %s [%ld] %s\n" and so on.
  const char* levelName;
  switch (level) {
    case FINEST:
      levelName = "FINEST";
      break;
    case INFO:
      levelName = "INFO";
      break;
    case WARNING:
      levelName = "WARNING";
      break;
    default:
      levelName = "SEVERE";
      break;
  }
  LockGuard guard(mutex_);
  const long threadId = getThreadId();
  char timeText[kTimeTextSize];
  getTime(timeText, sizeof(timeText));
  std::printf("%s %s: %s [%ld] %s\n", timeText, levelName, prefix_.c_str(), threadId, message.c_str());
  std::fflush(stdout);
}

}  // namespace util
}  // namespace korvane
