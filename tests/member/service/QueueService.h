// The queues of a test cluster (requests 0x03xx): FIFO items compared by their blob bytes, an optional
// capacity per queue, offers and polls parked until space or an item comes, and item events.
#ifndef KORVANE_TESTMEMBER_SERVICE_QUEUESERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_QUEUESERVICE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/service/ItemRegistrations.h"
#include "member/service/WaitQueue.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class Dispatcher;
class RequestContext;
class Scheduler;

// Thread-safe; one mutex. Every change sends one item event per item added or removed to the queue's
// registrations (after the mutex is let go, before the change's answer), then lets parked requests through
// in arrival order. Other helpers (a transactional queue) may use the public operations on the same queues.
class QueueService {
 public:
  // A queue without a set capacity: the remaining capacity is this minus the size.
  static constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();

  explicit QueueService(Scheduler& scheduler) : scheduler_(scheduler) {}
  QueueService(const QueueService&) = delete;
  QueueService& operator=(const QueueService&) = delete;

  // Test control: the most items the queue holds (parked offers that now fit go through).
  void setCapacity(const std::string& queue, int32_t capacity);
  // Test control: requests parked on the queue (offers and polls).
  size_t parkedCount(const std::string& queue);

  int32_t size(const std::string& queue);
  int32_t remainingCapacity(const std::string& queue);
  bool contains(const std::string& queue, const Bytes& item);
  bool containsAll(const std::string& queue, const std::vector<Bytes>& items);
  // Head first.
  std::vector<Bytes> items(const std::string& queue);
  std::optional<Bytes> peek(const std::string& queue);

  // Adds at once when there is room; `memberUuid` names the sender of the events.
  bool offer(const std::string& queue, const Bytes& item, const std::string& memberUuid);
  // Takes the head at once, if any.
  std::optional<Bytes> poll(const std::string& queue, const std::string& memberUuid);
  // Offer/poll for a request: answered at once, or parked until it can go (timeout < 0: no limit; 0: not
  // at all; else at most the time-out, then answered false / no item). The answer runs on whichever thread
  // lets the request through (a handler's, the scheduler's).
  void offer(RequestContext& ctx, const std::string& queue, const Bytes& item, int64_t timeoutMillis,
             std::function<void(RequestContext&, bool)> answer);
  void poll(RequestContext& ctx, const std::string& queue, int64_t timeoutMillis,
            std::function<void(RequestContext&, const std::optional<Bytes>&)> answer);

  // The first equal item; true when one was removed.
  bool remove(const std::string& queue, const Bytes& item, const std::string& memberUuid);
  // Up to maxItems from the head (negative: all), removed.
  std::vector<Bytes> drain(const std::string& queue, int32_t maxItems, const std::string& memberUuid);
  // All or nothing: false (nothing added) when they do not all fit; else true when any was added.
  bool addAll(const std::string& queue, const std::vector<Bytes>& items, const std::string& memberUuid);
  // Removes every item equal to one of `items`; true when any was removed.
  bool removeAll(const std::string& queue, const std::vector<Bytes>& items, const std::string& memberUuid);
  // Removes every item equal to none of `items`; true when any was removed.
  bool retainAll(const std::string& queue, const std::vector<Bytes>& items, const std::string& memberUuid);
  void clear(const std::string& queue, const std::string& memberUuid);

  ItemRegistrations& listeners() { return listeners_; }
  // Drops the queue's items, capacity and registrations; parked requests stay parked (a queue of the same
  // name made later may serve them).
  void destroy(const std::string& queue);
  // Drops everything, parked requests included (they are never answered). For the cluster's shut-down.
  void clear();

 private:
  struct Queue {
    std::deque<Bytes> items;
    int32_t capacity = kUnbounded;
    WaitQueue pollers;
    WaitQueue offerers;
  };
  struct Event {
    Bytes item;
    int32_t type;
  };
  // What a change leaves to do once the mutex is let go: events first, then the answers.
  struct Outcome {
    std::string queue;
    std::string memberUuid;
    std::vector<Event> events;
    std::vector<WaitQueue::Answer> answers;
  };

  // The queue, made on first use.
  Queue& queueLocked(const std::string& queue) { return queues_[queue]; }
  // Take the head / add at the tail when possible, noting the event in pending_.
  bool takeLocked(Queue& q, std::optional<Bytes>* item);
  bool putLocked(Queue& q, const Bytes& item);
  void removedLocked(const Bytes& item) { pending_.push_back(Event{item, kItemRemoved}); }
  // Lets parked requests through while any can go, then moves the pending events and the answers into an
  // outcome for finish().
  Outcome closeLocked(const std::string& queue, const std::string& memberUuid);
  // Removes the held items that are in `items` (inItems) or not in it (!inItems); true when one went.
  bool removeWhere(const std::string& queue, const std::vector<Bytes>& items, bool inItems,
                   const std::string& memberUuid);
  void finish(Outcome& out);
  static bool has(const std::vector<Bytes>& items, const Bytes& item);

  Scheduler& scheduler_;
  std::mutex mu_;
  std::map<std::string, Queue> queues_;
  // Events of the change under way, parked requests' included. Guarded by mu_.
  std::vector<Event> pending_;
  ItemRegistrations listeners_;
};

// Files the handlers of the queue request types.
void installQueueService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_QUEUESERVICE_H_
