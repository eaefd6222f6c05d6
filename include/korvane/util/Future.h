// A one-shot result slot: one thread completes it with a value or an exception, another waits with a
// time-out.
#ifndef KORVANE_UTIL_FUTURE_H_
#define KORVANE_UTIL_FUTURE_H_

#include <memory>

#include "korvane/client/exception/IException.h"
#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {

// T is an owning pointer type (such as std::unique_ptr<ClientMessage>): the value moves in with `set_value`
// and out with `get`. The completing thread (a network or closing thread) calls `set_value` or
// `set_exception`; the waiting caller's thread calls `get`. A value wins over an exception when both are set.
template <typename T>
class Future {
 public:
  Future();
  ~Future() = default;

  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;

  // Stores `value` (freeing any value held before) and wakes every waiter. Completing a future that is
  // already complete logs a WARNING and still stores.
  void set_value(T value);

  // Takes ownership of `exception` (freeing any held before) and wakes every waiter; a null pointer does
  // nothing. Completing a future that is already complete logs a WARNING and still stores.
  void set_exception(std::unique_ptr<client::exception::IException> exception);

  // Waits up to `seconds` (negative counts as 0; measured on the monotonic clock, never shorter) and moves
  // the value out; a later call gives an empty T. A stored exception is thrown as a copy of its own class
  // (the future keeps it). Throws TimeoutException "Wait is timed out" from "Future::get(timeInSeconds)"
  // when neither arrives in time; 0 seconds answers at once.
  T get(long seconds);

  // Clears both completion flags so the future can be completed again; the held value and exception stay
  // until replaced or destroyed.
  void reset();

 private:
  bool valueSet_ KORVANE_GUARDED_BY(mutex_);
  bool exceptionSet_ KORVANE_GUARDED_BY(mutex_);
  ConditionVariable conditionVariable_;
  Mutex mutex_;
  T value_ KORVANE_GUARDED_BY(mutex_);
  std::unique_ptr<client::exception::IException> exception_ KORVANE_GUARDED_BY(mutex_);
};

}  // namespace util
}  // namespace korvane

#include "korvane/util/Future-inl.h"

#endif  // KORVANE_UTIL_FUTURE_H_
