// Replaces the global operator new and delete: every block carries a small header with its size and whether
// it was counted, so that its free takes counted bytes off the live figure whichever thread frees it.
#include "member/runtime/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace korvane {
namespace client {
namespace test {
namespace {

// Backs the global new and delete with malloc and free, and keeps byte counts beside them. Plain
// blocks go through allocate, which puts this header in front of the memory it returns, and
// release, which steps back over it; over-aligned blocks have no header and must stay with the
// aligned forms of delete. The header's alignment keeps the memory behind it aligned for ordinary
// types. Counting happens between start and stop, on threads whose excludedDepth is zero.
struct alignas(std::max_align_t) Header {
  std::size_t size;
  bool counted;
};

std::atomic<bool> counting(false);
std::atomic<uint64_t> allocated(0);
std::atomic<int64_t> live(0);
std::atomic<int64_t> peakLive(0);
// A depth rather than a flag, so that leaving an inner Excluded scope does not end the outer one.
// It is per thread, so other threads stay counted.
thread_local int excludedDepth = 0;

void* allocate(std::size_t size) {
  void* raw = std::malloc(sizeof(Header) + size);
  if (raw == nullptr) {
    throw std::bad_alloc();
  }
  Header* header = static_cast<Header*>(raw);
  header->size = size;
  // Decided once and kept in the block: memory taken before the start or in an excluded scope is
  // never taken off the live figure when it is freed.
  header->counted = counting.load(std::memory_order_relaxed) && excludedDepth == 0;
  if (header->counted) {
    allocated.fetch_add(size, std::memory_order_relaxed);
    // fetch_add returns the old value, so the size is added again to get the live bytes after this
    // allocation: 300 live plus 100 gives 400.
    const int64_t now =
        live.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
    int64_t peak = peakLive.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into `peak`, so the loop compares again and ends
    // once the peak is at least `now`, whichever thread raised it.
    while (now > peak && !peakLive.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return header + 1;
}

void release(void* p) {
  if (p == nullptr) {
    return;
  }
  Header* header = static_cast<Header*>(p) - 1;
  if (header->counted) {
    live.fetch_sub(static_cast<int64_t>(header->size), std::memory_order_relaxed);
  }
  std::free(header);
}

// Over-aligned blocks are rare and not counted; they have their own delete, so they need no header.
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
  // alignment 64 become 163 / 64 * 64 = 128.
  void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

void AllocationCounter::start() {
  // The figures are cleared before counting goes on, so that bytes counted by other threads after
  // that are not wiped.
  allocated = 0;
  live = 0;
  peakLive = 0;
  counting = true;
}

AllocationFigures AllocationCounter::figures() {
  AllocationFigures figures;
  figures.allocatedBytes = allocated.load();
  figures.liveBytes = live.load();
  figures.peakLiveBytes = peakLive.load();
  return figures;
}

AllocationFigures AllocationCounter::stop() {
  counting = false;
  return figures();
}

AllocationCounter::Excluded::Excluded() { ++excludedDepth; }

AllocationCounter::Excluded::~Excluded() { --excludedDepth; }

}  // namespace test
}  // namespace client
}  // namespace korvane

using korvane::client::test::allocate;
using korvane::client::test::allocateAligned;
using korvane::client::test::release;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The exception must be turned into null here, because leaving a noexcept function with it would
  // end the process.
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
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size passed in is not needed, since the header holds it.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
// These blocks have no header, so release would read memory in front of them that is not one.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
