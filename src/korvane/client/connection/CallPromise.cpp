// Completion, compare-and-reset and waiting of one call's promise.
#include "korvane/client/connection/CallPromise.h"

#include <chrono>
#include <string>
#include <utility>

#include "korvane/client/connection/IoThread.h"
#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

// Waiters of the whole process; spinning pays only while they are this few (under load the network threads
// need the processors, and replies come in batches anyway).
const int kMaxSpinningWaiters = 2;
// About one loopback round trip with the member's work; a longer wait sleeps.
const std::chrono::microseconds kSpinTime(100);

std::atomic<int> waiters(0);

inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace

CallPromise::CallPromise() : resendCount_(0), completed_(false), done_(false) {}

CallPromise::~CallPromise() {}

void CallPromise::setRequest(std::unique_ptr<protocol::ClientMessage> request) {
  if (request.get() == request_.get()) {
    request.release();
    return;
  }
  request_ = std::move(request);
}

void CallPromise::setEventHandler(std::unique_ptr<impl::BaseEventHandler> eventHandler) {
  if (eventHandler.get() == eventHandler_.get()) {
    eventHandler.release();
    return;
  }
  eventHandler_ = std::move(eventHandler);
}

boost::shared_ptr<Connection> CallPromise::getConnection() {
  util::LockGuard guard(connectionLock_);
  return connection_.lock();
}

void CallPromise::setConnection(const boost::shared_ptr<Connection>& connection) {
  util::LockGuard guard(connectionLock_);
  connection_ = connection;
}

bool CallPromise::setResponse(std::unique_ptr<protocol::ClientMessage> message) {
  bool completing = false;
  {
    util::LockGuard guard(completionLock_);
    if (!completed_) {
      completed_ = true;
      future_.set_value(std::move(message));
      done_.store(true, std::memory_order_release);
      completing = true;
    }
  }
  if (completing) {
    // Woken after the unlock, a waiter finds the lock free instead of blocking on it again. The completing
    // party holds a reference, so the promise outlives the notification.
    completionCondition_.notify_all();
    return true;
  }
  util::ILogger::getLogger()->warning("Future.set_value should not be called twice");
  return false;
}

bool CallPromise::setException(std::unique_ptr<exception::IException> exception) {
  if (!exception) {
    return false;
  }
  bool completing = false;
  {
    util::LockGuard guard(completionLock_);
    if (!completed_) {
      completed_ = true;
      future_.set_exception(std::move(exception));
      done_.store(true, std::memory_order_release);
      completing = true;
    }
  }
  if (completing) {
    // As in setResponse: notified after the unlock.
    completionCondition_.notify_all();
    return true;
  }
  util::ILogger::getLogger()->warning(
      std::string("Future.set_exception should not be called twice : details ") + exception->what());
  return false;
}

bool CallPromise::resetFuture() {
  util::LockGuard guard(completionLock_);
  if (completed_) {
    return false;
  }
  future_.reset();
  done_.store(false, std::memory_order_release);
  return true;
}

bool CallPromise::forceResetFuture() {
  util::LockGuard guard(completionLock_);
  const bool wasCompleted = completed_;
  completed_ = false;
  future_.reset();
  done_.store(false, std::memory_order_release);
  return wasCompleted;
}

bool CallPromise::isCompleted() {
  util::LockGuard guard(completionLock_);
  return completed_;
}

bool CallPromise::spinForCompletion() {
  const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < 64; ++i) {
      if (done_.load(std::memory_order_acquire)) {
        return true;
      }
      cpuRelax();
    }
  } while (std::chrono::steady_clock::now() < end);
  return done_.load(std::memory_order_acquire);
}

bool CallPromise::waitForCompletion(int64_t milliseconds) {
  if (done_.load(std::memory_order_acquire)) {
    return true;
  }
  // Every wait for a reply passes here.
  IoThread::checkMayBlock("CallFuture::get");
  struct Waiting {
    Waiting() : count(waiters.fetch_add(1, std::memory_order_relaxed) + 1) {}
    ~Waiting() { waiters.fetch_sub(1, std::memory_order_relaxed); }
    const int count;
  } waiting;
  if (milliseconds > 0 && waiting.count <= kMaxSpinningWaiters && spinForCompletion()) {
    return true;
  }
  const int64_t deadline = util::monotonicTimeMillis() + (milliseconds < 0 ? 0 : milliseconds);
  util::LockGuard guard(completionLock_);
  while (!completed_) {
    const int64_t left = deadline - util::monotonicTimeMillis();
    if (left <= 0) {
      return false;
    }
    completionCondition_.waitForMillis(completionLock_, left);
  }
  return true;
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
