// Replaces the global operator new and delete with malloc and free plus two counters that count only while
// counting is on, so that the timed runs pay one relaxed load per allocation.
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace korvane {
namespace bench {
namespace {

// Routes the replaced operators through two helpers, one for plain and one for aligned requests,
// which add to shared atomic totals while the flag is up and then call the C heap. A measurement
// is a start call, the work, then a stop call that returns the totals. Releases are not counted,
// so the totals show requests made, not memory still held.
std::atomic<bool> counting(false);
std::atomic<uint64_t> allocations(0);
std::atomic<uint64_t> bytes(0);

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would be taken for exhaustion below; asking for one byte
  // gives a zero-size new a real pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
  }
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100 bytes
  // at 64 become 163 / 64 * 64 = 128. The counter above has added the 100 asked for.
  void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void startCountingAllocations() {
  // Both totals are cleared before the flag goes up; the other order could wipe allocations
  // already counted.
  allocations = 0;
  bytes = 0;
  counting = true;
}

AllocationCount stopCountingAllocations() {
  counting = false;
  AllocationCount count;
  count.allocations = allocations.load();
  count.bytes = bytes.load();
  return count;
}

}  // namespace bench
}  // namespace korvane

using korvane::bench::allocate;
using korvane::bench::allocateAligned;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The exception has to be caught here: leaving a noexcept function with it would end the process
// instead of giving the caller null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }

// Memory from malloc and from aligned_alloc both goes back through free, so these forms can ignore
// size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
