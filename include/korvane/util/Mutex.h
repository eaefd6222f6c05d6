// A plain, non-recursive mutex over a POSIX mutex with default attributes.
#ifndef KORVANE_UTIL_MUTEX_H_
#define KORVANE_UTIL_MUTEX_H_

#include <pthread.h>

#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

class ConditionVariable;

// Guards the state of the object that has it as a member. Locks are taken as `LockGuard` scopes.
// A thread never locks a Mutex it already holds.
class KORVANE_CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  // REQUIRES: no thread holds the mutex.
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the calling thread holds the mutex.
  void lock() KORVANE_ACQUIRE();
  // REQUIRES: the calling thread holds the mutex.
  void unlock() KORVANE_RELEASE();
  // Takes the mutex if it is free. Returns false only when it is busy; on true the caller holds it.
  bool tryLock() KORVANE_TRY_ACQUIRE(true);

 private:
  friend class ConditionVariable;

  pthread_mutex_t mutex_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_MUTEX_H_
