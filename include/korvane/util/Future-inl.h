// Template definitions of Future; included by Future.h only.
#ifndef KORVANE_UTIL_FUTURE_INL_H_
#define KORVANE_UTIL_FUTURE_INL_H_

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace util {

// A setter stores its result, raises the matching flag and notifies under the mutex, while get
// re-tests the flags until a deadline. Only reset lowers the flags, so without it a later get
// returns or throws at once on the old outcome.
template <typename T>
Future<T>::Future() : valueSet_(false), exceptionSet_(false), value_(), exception_() {}

template <typename T>
void Future<T>::set_value(T value) {
  LockGuard guard(mutex_);
  if (valueSet_ || exceptionSet_) {
    ILogger::getLogger()->warning("Future.set_value should not be called twice");
  }
  value_ = std::move(value);
  valueSet_ = true;
  conditionVariable_.notify_all();
}

template <typename T>
void Future<T>::set_exception(std::unique_ptr<client::exception::IException> exception) {
  // A null stored with its flag raised would make get call raise through a null pointer.
  if (!exception) {
    return;
  }
  LockGuard guard(mutex_);
  if (valueSet_ || exceptionSet_) {
    ILogger::getLogger()->warning(std::string("Future.set_exception should not be called twice : details ") +
                                  exception->what());
  }
  exception_ = std::move(exception);
  exceptionSet_ = true;
  conditionVariable_.notify_all();
}

template <typename T>
T Future<T>::get(long seconds) {
  LockGuard guard(mutex_);
  // Keeps waitSeconds * 1000 within a quarter of the int64_t range, leaving room to add the clock
  // reading without overflow.
  const int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 4000;
  int64_t waitSeconds = seconds < 0 ? 0 : static_cast<int64_t>(seconds);
  if (waitSeconds > kMaxSeconds) {
    waitSeconds = kMaxSeconds;
  }
  const int64_t deadline = monotonicTimeMillis() + waitSeconds * 1000;
  for (;;) {
    if (valueSet_) {
      T result(std::move(value_));
      value_ = T();
      return result;
    }
    if (exceptionSet_) {
      exception_->raise();
    }
    // Computed afresh each round, so an early wake-up does not lengthen the wait: woken after 2 s
    // of 5, it sleeps at most about 3000 ms more.
    const int64_t left = deadline - monotonicTimeMillis();
    if (left <= 0) {
      break;
    }
    conditionVariable_.waitForMillis(mutex_, left);
  }
  throw client::exception::TimeoutException("Future::get(timeInSeconds)", "Wait is timed out");
}

template <typename T>
void Future<T>::reset() {
  LockGuard guard(mutex_);
  valueSet_ = false;
  exceptionSet_ = false;
}

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_FUTURE_INL_H_
