// The benchmark's counting allocator: the global operator new and delete of the benchmark binary are
// replaced, and while counting is on every allocation of any thread of the process is counted.
#ifndef KORVANE_BENCH_COUNTINGALLOCATOR_H_
#define KORVANE_BENCH_COUNTINGALLOCATOR_H_

#include <cstdint>

namespace korvane {
namespace bench {

struct AllocationCount {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
};

// Resets the counts and starts counting.
void startCountingAllocations();
// Stops counting and returns what was counted since the start.
AllocationCount stopCountingAllocations();

}  // namespace bench
}  // namespace korvane

#endif  // KORVANE_BENCH_COUNTINGALLOCATOR_H_
