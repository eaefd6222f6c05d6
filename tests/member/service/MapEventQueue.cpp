// The entry events a map store has made but not yet sent.
#include "member/service/MapEventQueue.h"

#include <utility>

namespace korvane {
namespace testmember {

// Holds map changes from the moment a store makes them under its mutex until send(), called once
// that mutex is free, pops them one by one and hands each to the registry.
void MapEventQueue::queueLocked(MapChange change) {
  if (!registry_.any()) return;
  pending_.push_back(std::move(change));
  pendingCount_.fetch_add(1, std::memory_order_release);
}

void MapEventQueue::clearLocked() {
  pending_.clear();
  pendingCount_.store(0, std::memory_order_release);
}

void MapEventQueue::send() {
  // Without this look at the counter, a call with an empty queue would take both mutexes.
  if (pendingCount_.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> order(sendMu_);
  for (;;) {
    MapChange change;
    {
      std::lock_guard<std::mutex> lock(storeMu_);
      if (pending_.empty()) return;
      change = std::move(pending_.front());
      pending_.pop_front();
      pendingCount_.fetch_sub(1, std::memory_order_release);
    }
    registry_.fire(change);
  }
}

}  // namespace testmember
}  // namespace korvane
