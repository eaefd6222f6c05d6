// The entry events a map store has made but not yet sent, kept in the order of the changes.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPEVENTQUEUE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPEVENTQUEUE_H_

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

#include "member/service/MapEventRegistry.h"

namespace korvane {
namespace testmember {

// The queue is guarded by its store's mutex (`storeMu`, borrowed); events go out outside it, one sender at a
// time, so that they reach the registrations in the order of the changes. `registry` is borrowed and must
// outlive the queue.
class MapEventQueue {
 public:
  MapEventQueue(std::mutex& storeMu, MapEventRegistry& registry) : storeMu_(storeMu), registry_(registry) {}
  MapEventQueue(const MapEventQueue&) = delete;
  MapEventQueue& operator=(const MapEventQueue&) = delete;

  // REQUIRES: storeMu held. Keeps the change for send(); without registrations nothing would receive it, so
  // the hot path drops it.
  void queueLocked(MapChange change);
  // REQUIRES: storeMu held. Whether a change queued now would be kept, so that callers build one (copying
  // its values) only then.
  bool wantedLocked() const { return registry_.any(); }
  // REQUIRES: storeMu held. Drops the events not sent yet.
  void clearLocked();
  // REQUIRES: storeMu not held. Sends the queued events, oldest first.
  void send();

 private:
  std::mutex& storeMu_;
  MapEventRegistry& registry_;
  std::deque<MapChange> pending_;  // Guarded by storeMu_.
  std::atomic<size_t> pendingCount_{0};
  std::mutex sendMu_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPEVENTQUEUE_H_
