// A signed 32-bit counter whose every operation is one atomic step.
#ifndef KORVANE_UTIL_ATOMICINT_H_
#define KORVANE_UTIL_ATOMICINT_H_

#include <atomic>
#include <cstdint>

namespace korvane {
namespace util {

// Any thread may call any operation; a sequence of two operations is not atomic.
class AtomicInt {
 public:
  AtomicInt() : value_(0) {}
  explicit AtomicInt(int32_t value) : value_(value) {}

  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  // Prefix forms return the new value, postfix forms the old one.
  int32_t operator++() { return ++value_; }
  int32_t operator--() { return --value_; }
  int32_t operator++(int) { return value_++; }
  int32_t operator--(int) { return value_--; }

  void operator=(int32_t value) { value_ = value; }
  operator int32_t() const { return value_; }

  bool operator<=(int32_t x) const { return value_ <= x; }
  bool operator==(int32_t x) const { return value_ == x; }
  bool operator!=(int32_t x) const { return value_ != x; }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_ATOMICINT_H_
