// The narrow door to a Thread's internals for tests: its sleep state, and starts that fail on purpose.
#ifndef KORVANE_TESTS_UNIT_UTIL_THREADTESTPEER_H_
#define KORVANE_TESTS_UNIT_UTIL_THREADTESTPEER_H_

#include <cstdint>
#include <string>

#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace util {

class ThreadTestPeer {
 public:
  // So tests need not guess with timing whether a thread is asleep.
  static bool isSleeping(Thread& thread) {
    LockGuard guard(thread.wakeupMutex_);
    return thread.sleeping_;
  }
  // The length of the last sleep the thread began (interruptible or not), -1 before the first.
  static int64_t lastSleepMillis(Thread& thread) {
    LockGuard guard(thread.wakeupMutex_);
    return thread.lastSleepMillis_;
  }
  // The next start of a thread named `name` fails as if the system could not create it (EAGAIN).
  static void failNextStart(const std::string& name) { Thread::failNextStart(name); }
  // Forgets a failure that no start took.
  static void clearFailingStart(const std::string& name) {
    while (Thread::takeFailingStart(name)) {
    }
  }
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_UTIL_THREADTESTPEER_H_
