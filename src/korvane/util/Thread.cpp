// Thread start, cooperative cancellation, interruptible sleeps and the once-only join.
#include "korvane/util/Thread.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <type_traits>

#include "korvane/client/exception/IException.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

// Runs a function on a joinable pthread and lets other threads wake, cancel and join it. start
// passes the arguments to controlledThread, which records the Thread in a thread-local pointer so
// that sleeps and waits can find it. Cancellation is only a flag: the thread meets it in its next
// sleep, as a ThreadCancelled exception that unwinds to controlledThread. wakeupMutex_ guards the
// sleep and cancellation flags, while joined_ lets one caller claim the join.
const char kUnnamed[] = "kv.unnamed";

thread_local Thread* currentThread = nullptr;

// A multiset, so a name registered twice makes two starts fail.
Mutex failingStartsLock;
std::multiset<std::string> failingStarts KORVANE_GUARDED_BY(failingStartsLock);

template <typename Id>
long idToLong(Id id) {
  // pthread_t is a pointer on some platforms and an integer on others; the branch that does not
  // fit is discarded at compile time, where its cast could be ill-formed.
  if constexpr (std::is_pointer<Id>::value) {
    return static_cast<long>(reinterpret_cast<intptr_t>(id));
  } else {
    return static_cast<long>(id);
  }
}

}  // namespace

Thread::Thread(const std::string& name, Function func, void* firstArg, void* secondArg, void* thirdArg,
               void* fourthArg)
    : threadName_(name),
      joined_(false),
      started_(false),
      handle_(),
      cancelled_(false),
      cancellationThrown_(false),
      sleeping_(false),
      woken_(false),
      lastSleepMillis_(-1) {
  pthread_attr_init(&attributes_);
  pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_JOINABLE);
  // Comes last because the new thread may use this object before the constructor returns.
  start(func, firstArg, secondArg, thirdArg, fourthArg);
}

Thread::Thread(Function func, void* firstArg, void* secondArg, void* thirdArg, void* fourthArg)
    : Thread(kUnnamed, func, firstArg, secondArg, thirdArg, fourthArg) {}

Thread::~Thread() {
  // Ends a thread nobody has joined: it is asked to cancel, then joined, so the destructor blocks
  // until the function returns. After a failed start joinThread gives ESRCH and nothing is left to
  // release.
  if (!joined_) {
    cancel();
    if (joined_.compareAndSet(false, true) && joinThread() == EDEADLK) {
      // Deleted by its own thread: nobody can join it any more.
      pthread_detach(handle_);
    }
  }
  // When a thread deletes its own Thread, current() must not go on returning the dead object.
  if (currentThread == this) {
    currentThread = nullptr;
  }
  pthread_attr_destroy(&attributes_);
}

void Thread::init(Function func, void* firstArg, void* secondArg, void* thirdArg, void* fourthArg) {
  if (started_ && !joined_) {
    throw client::exception::IllegalStateException("Thread::init", threadName_ + " is already running");
  }
  {
    // Flags left from the last run would make the new one throw at its first sleep, or never see a
    // cancellation if one had already been thrown.
    LockGuard guard(wakeupMutex_);
    cancelled_ = false;
    cancellationThrown_ = false;
    sleeping_ = false;
    woken_ = false;
  }
  pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_JOINABLE);
  joined_ = false;
  start(func, firstArg, secondArg, thirdArg, fourthArg);
}

void Thread::start(Function func, void* firstArg, void* secondArg, void* thirdArg, void* fourthArg) {
  ThreadArgs* args = new ThreadArgs{firstArg, secondArg, thirdArg, fourthArg, this, func};
  // Set before the thread runs: the new thread may join itself before pthread_create returns.
  started_ = true;
  // An injected failure takes the same path as a real pthread_create error.
  const int rc = takeFailingStart(threadName_)
                     ? EAGAIN
                     : pthread_create(&handle_, &attributes_, &Thread::controlledThread, args);
  // No thread took over args, so they are freed here. The failure is only logged; with started_
  // false a later join returns false.
  if (rc != 0) {
    started_ = false;
    delete args;
    ILogger::getLogger()->severe(threadName_ + " could not be started: " + std::strerror(rc));
  }
}

std::string Thread::getThreadName() const { return threadName_; }

void Thread::failNextStart(const std::string& name) {
  LockGuard guard(failingStartsLock);
  failingStarts.insert(name);
}

bool Thread::takeFailingStart(const std::string& name) {
  LockGuard guard(failingStartsLock);
  std::multiset<std::string>::iterator it = failingStarts.find(name);
  if (it == failingStarts.end()) {
    return false;
  }
  failingStarts.erase(it);
  return true;
}

long Thread::getThreadID() { return idToLong(pthread_self()); }

Thread* Thread::current() { return currentThread; }

void* Thread::controlledThread(void* rawArgs) {
  std::unique_ptr<ThreadArgs> args(static_cast<ThreadArgs*>(rawArgs));
  Thread* self = args->currentThread;
  currentThread = self;
  try {
    args->func(*args);
  } catch (client::exception::IException& e) {
    ILogger::getLogger()->warning(self->threadName_ + " is cancelled with exception " + e.what());
  } catch (ThreadCancelled&) {
    ILogger::getLogger()->warning(self->threadName_ + " is cancelled ");
  } catch (...) {
    ILogger::getLogger()->warning(self->threadName_ + " is cancelled ");
    currentThread = nullptr;
    // Must be rethrown: glibc implements pthread_exit as an unwinding that aborts the process if a
    // handler swallows it.
    throw;
  }
  currentThread = nullptr;
  return nullptr;
}

void Thread::interruptibleSleep(int seconds) { sleepOnWakeup(static_cast<int64_t>(seconds) * 1000, true); }

// Cancellation is tested first, so even a sleep of 0 ms throws when one is pending. A wake-up ends
// only a wakeable sleep; otherwise the loop goes back to waiting for the time left. In a wakeable
// sleep of 5000 ms, wakeup after 2000 sets woken_ and the loop ends there.
void Thread::sleepOnWakeup(int64_t milliseconds, bool wakeable) {
  LockGuard guard(wakeupMutex_);
  lastSleepMillis_ = milliseconds < 0 ? 0 : milliseconds;
  const int64_t deadline = monotonicTimeMillis() + lastSleepMillis_;
  if (wakeable) {
    sleeping_ = true;
    woken_ = false;
  }
  for (;;) {
    // Delivered once and never during unwinding, as a platform cancellation would act only once.
    if (cancelled_ && !cancellationThrown_ && std::uncaught_exceptions() == 0) {
      cancellationThrown_ = true;
      sleeping_ = false;
      throw ThreadCancelled();
    }
    if (wakeable && woken_) {
      break;
    }
    const int64_t left = deadline - monotonicTimeMillis();
    if (left <= 0) {
      break;
    }
    wakeupCondition_.waitForMillis(wakeupMutex_, left);
  }
  if (wakeable) {
    sleeping_ = false;
  }
}

void Thread::wakeup() {
  LockGuard guard(wakeupMutex_);
  // A wake-up sent while no wakeable sleep is running is not remembered for the next one.
  if (sleeping_) {
    woken_ = true;
  }
  wakeupCondition_.notify_all();
}

void Thread::cancel() {
  if (joined_) {
    return;
  }
  LockGuard guard(wakeupMutex_);
  cancelled_ = true;
  wakeupCondition_.notify_all();
}

bool Thread::isCancelled() const {
  LockGuard guard(wakeupMutex_);
  return cancelled_;
}

bool Thread::join() {
  // Claims the join, since a pthread may be joined only once; later calls return true without
  // joining again.
  if (!joined_.compareAndSet(false, true)) {
    return true;
  }
  const int rc = joinThread();
  if (rc == EINVAL || rc == ESRCH || rc == EDEADLK) {
    // Gives the claim back, so that another thread or the destructor can still join.
    joined_ = false;
    return false;
  }
  joined_ = true;
  return true;
}

int Thread::joinThread() {
  // Tested before handle_, which the new thread may read before pthread_create has stored it.
  if (currentThread == this) {
    return EDEADLK;
  }
  if (!started_) {
    return ESRCH;
  }
  return pthread_join(handle_, nullptr);
}

}  // namespace util
}  // namespace korvane
