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

CallPromise::CallPromise() : resendCount_(0) {}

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
  // A reset in progress (a resend) is waited out: only a completed call refuses the outcome.
  if (!completion_.claimUnlessCompleted()) {
    util::ILogger::getLogger()->warning("Future.set_value should not be called twice");
    return false;
  }
  future_.set_value(std::move(message));
  // The completing party holds a reference, so the promise outlives the wake-up.
  completion_.complete();
  return true;
}

bool CallPromise::setException(std::unique_ptr<exception::IException> exception) {
  if (!exception) {
    return false;
  }
  if (!completion_.claimUnlessCompleted()) {
    util::ILogger::getLogger()->warning(
        std::string("Future.set_exception should not be called twice : details ") + exception->what());
    return false;
  }
  future_.set_exception(std::move(exception));
  completion_.complete();
  return true;
}

bool CallPromise::resetFuture() {
  // Another reset in progress is waited out too: false only for a call that is completed.
  if (!completion_.claimUnlessCompleted()) {
    return false;
  }
  future_.reset();
  completion_.release();
  return true;
}

bool CallPromise::forceResetFuture() {
  const bool wasCompleted = completion_.claim();
  future_.reset();
  completion_.release();
  return wasCompleted;
}

bool CallPromise::isCompleted() { return completion_.isCompleted(); }

bool CallPromise::spinForCompletion() {
  const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < 64; ++i) {
      if (completion_.isCompletedNow()) {
        return true;
      }
      cpuRelax();
    }
  } while (std::chrono::steady_clock::now() < end);
  return completion_.isCompletedNow();
}

bool CallPromise::waitForCompletion(int64_t milliseconds) {
  if (completion_.isCompletedNow()) {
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
  return completion_.waitUntil(util::monotonicTimeMillis() + (milliseconds < 0 ? 0 : milliseconds));
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
