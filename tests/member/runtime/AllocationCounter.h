// A counting operator new for the binary that links AllocationCounter.cpp: while counting is on it counts
// the bytes every thread of the process allocates, and how many of them are still allocated, except on a
// thread inside an `AllocationCounter::Excluded` scope (the test member's side of the traffic). Counts of
// bytes asked for are deterministic where resident memory is not.
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_ALLOCATIONCOUNTER_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_ALLOCATIONCOUNTER_H_

#include <cstdint>

namespace korvane {
namespace client {
namespace test {

struct AllocationFigures {
  // Bytes asked for since the start.
  uint64_t allocatedBytes = 0;
  // Of those, the bytes not yet freed; and the most that were at any time.
  int64_t liveBytes = 0;
  int64_t peakLiveBytes = 0;
};

class AllocationCounter {
 public:
  // Resets the figures and starts counting.
  static void start();
  // The figures so far; counting goes on.
  static AllocationFigures figures();
  // Stops counting (frees of counted bytes are still taken off the live figure).
  static AllocationFigures stop();

  // Allocations of this thread are not counted while one exists.
  class Excluded {
   public:
    Excluded();
    ~Excluded();
    Excluded(const Excluded&) = delete;
    Excluded& operator=(const Excluded&) = delete;
  };
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_ALLOCATIONCOUNTER_H_
