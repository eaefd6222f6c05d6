// A flag whose every operation is one atomic step; owners that must act once use compareAndSet.
#ifndef KORVANE_UTIL_ATOMICBOOLEAN_H_
#define KORVANE_UTIL_ATOMICBOOLEAN_H_

#include <atomic>

namespace korvane {
namespace util {

class AtomicBoolean {
 public:
  // Note: the default value is true.
  AtomicBoolean() : value_(true) {}
  explicit AtomicBoolean(bool value) : value_(value) {}

  AtomicBoolean(const AtomicBoolean&) = delete;
  AtomicBoolean& operator=(const AtomicBoolean&) = delete;

  bool operator!() const { return !value_; }
  bool operator==(bool x) const { return value_ == x; }
  bool operator!=(bool x) const { return value_ != x; }
  void operator=(bool value) { value_ = value; }
  operator bool() const { return value_; }

  // Stores `newValue` and returns true when the value equals `expected`; else returns false and
  // changes nothing.
  bool compareAndSet(bool expected, bool newValue) {
    return value_.compare_exchange_strong(expected, newValue);
  }

 private:
  std::atomic<bool> value_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_ATOMICBOOLEAN_H_
