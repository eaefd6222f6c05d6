// Completion, compare-and-reset and waiting of one call's promise.
#include "korvane/client/connection/CallPromise.h"

#include <string>
#include <utility>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

CallPromise::CallPromise() : resendCount_(0), completed_(false) {}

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

bool CallPromise::setResponse(std::unique_ptr<protocol::ClientMessage> message) {
  {
    util::LockGuard guard(completionLock_);
    if (!completed_) {
      completed_ = true;
      future_.set_value(std::move(message));
      completionCondition_.notify_all();
      return true;
    }
  }
  util::ILogger::getLogger()->warning("Future.set_value should not be called twice");
  return false;
}

bool CallPromise::setException(std::unique_ptr<exception::IException> exception) {
  if (!exception) {
    return false;
  }
  {
    util::LockGuard guard(completionLock_);
    if (!completed_) {
      completed_ = true;
      future_.set_exception(std::move(exception));
      completionCondition_.notify_all();
      return true;
    }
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
  return true;
}

bool CallPromise::forceResetFuture() {
  util::LockGuard guard(completionLock_);
  const bool wasCompleted = completed_;
  completed_ = false;
  future_.reset();
  return wasCompleted;
}

bool CallPromise::isCompleted() {
  util::LockGuard guard(completionLock_);
  return completed_;
}

bool CallPromise::waitForCompletion(int64_t milliseconds) {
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
