// Scoped lock: holds a Mutex for exactly the lifetime of the guard, also when an exception leaves the scope.
#ifndef KORVANE_UTIL_LOCKGUARD_H_
#define KORVANE_UTIL_LOCKGUARD_H_

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

class KORVANE_SCOPED_CAPABILITY LockGuard {
 public:
  // Locks `mutex`, which must outlive the guard.
  explicit LockGuard(Mutex& mutex) KORVANE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~LockGuard() KORVANE_RELEASE() { mutex_.unlock(); }

  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_LOCKGUARD_H_
