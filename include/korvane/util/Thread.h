// Named, joinable library threads that can sleep interruptibly and be cancelled cooperatively.
#ifndef KORVANE_UTIL_THREAD_H_
#define KORVANE_UTIL_THREAD_H_

#include <pthread.h>

#include <cstdint>
#include <string>

#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

class Thread;

// What a thread function receives. The four arguments are borrowed from the starter (they must outlive the
// thread); `currentThread` is the Thread running the function. The record belongs to the thread and is freed
// when the function ends.
struct ThreadArgs {
  void* firstArg;
  void* secondArg;
  void* thirdArg;
  void* fourthArg;
  Thread* currentThread;
  void (*func)(ThreadArgs&);
};

// Thrown on a cancelled Thread by its next sleep (`interruptibleSleep`, `util::sleep`, `util::sleepmillis`),
// once, and never while an exception is unwinding; later sleeps run their full time. The thread's entry
// catches it and logs the thread as cancelled. It is not a std::exception, so
// handlers for IException or std::exception let it pass; a `catch (...)` inside a thread function must
// rethrow it.
class ThreadCancelled {};

// Started by its constructor. The owner creates it on the heap, stops it by clearing the loop's run
// condition and calling `wakeup` or `cancel`, then joins and deletes it. The name serves log lines only.
//
// An IException that ends the function is logged at WARNING as name + " is cancelled with exception " +
// its text, and the thread ends. Cancellation is logged as name + " is cancelled "; so is any other
// exception, which is then passed on and ends the process as an uncaught exception does.
class Thread {
 public:
  typedef void (*Function)(ThreadArgs&);

  // Starts `func` on a new thread; the thread may run before the constructor returns. When the system
  // cannot create the thread a SEVERE line is logged, `isStarted` is false and `join` returns false.
  Thread(const std::string& name, Function func, void* firstArg = nullptr, void* secondArg = nullptr,
         void* thirdArg = nullptr, void* fourthArg = nullptr);
  // The same, named "kv.unnamed".
  explicit Thread(Function func, void* firstArg = nullptr, void* secondArg = nullptr,
                  void* thirdArg = nullptr, void* fourthArg = nullptr);
  // Cancels and joins a thread that was never joined, then releases everything.
  ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `func` on this object again. Throws IllegalStateException while a started thread is not joined.
  void init(Function func, void* firstArg = nullptr, void* secondArg = nullptr, void* thirdArg = nullptr,
            void* fourthArg = nullptr);

  // A copy of the name.
  std::string getThreadName() const;

  // Whether the system created the thread. REQUIRES: called by the thread that constructed or `init`ed it.
  bool isStarted() const { return started_; }

  // The POSIX id of the calling thread.
  static long getThreadID();

  // The Thread whose function the calling thread runs, or null on a thread not started by Thread.
  static Thread* current();

  // Sleeps `seconds` (negative counts as 0), or until `wakeup` or `cancel`. Throws ThreadCancelled once the
  // thread is cancelled. REQUIRES: called by this thread itself.
  void interruptibleSleep(int seconds);

  // Ends a current `interruptibleSleep` early; lost when the thread is not sleeping.
  void wakeup();

  // Marks the thread cancelled and wakes its sleep; its next sleep throws ThreadCancelled, and loops may
  // test `isCancelled`. Does nothing once joined.
  void cancel();

  // Whether `cancel` was called.
  bool isCancelled() const;

  // Waits for the thread to end, once: a later call returns true at once. Returns false, and leaves the
  // thread joinable, when there is no thread to join or a thread joins itself.
  bool join();

 private:
  friend void sleepmillis(int64_t milliseconds);
  friend class ThreadTestPeer;

  static void* controlledThread(void* args);
  // Test seam (ThreadTestPeer): the next start of a thread of that name fails as if the system refused it.
  static void failNextStart(const std::string& name);
  static bool takeFailingStart(const std::string& name);
  void start(Function func, void* firstArg, void* secondArg, void* thirdArg, void* fourthArg);
  // Joins without the once-only flag; returns the join's error number (0 on success).
  int joinThread();
  // Sleeps on the wake-up condition; `wakeable` lets `wakeup` end the sleep. Throws ThreadCancelled.
  void sleepOnWakeup(int64_t milliseconds, bool wakeable);
  void cancellableSleepMillis(int64_t milliseconds) { sleepOnWakeup(milliseconds, false); }

  const std::string threadName_;
  AtomicBoolean joined_;
  bool started_;
  pthread_t handle_;
  pthread_attr_t attributes_;
  ConditionVariable wakeupCondition_;
  mutable Mutex wakeupMutex_;
  bool cancelled_ KORVANE_GUARDED_BY(wakeupMutex_);
  bool cancellationThrown_ KORVANE_GUARDED_BY(wakeupMutex_);
  bool sleeping_ KORVANE_GUARDED_BY(wakeupMutex_);
  bool woken_ KORVANE_GUARDED_BY(wakeupMutex_);
  // The length of the last sleep begun, for tests (ThreadTestPeer); -1 before the first.
  int64_t lastSleepMillis_ KORVANE_GUARDED_BY(wakeupMutex_);
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_THREAD_H_
