// Queue engine and handlers. A parked poll is let through by the next item, a parked offer by the next free
// place; both in arrival order, and a woken poll frees a place for a parked offer in the same change.
#include "member/service/QueueService.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/RequestContext.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

// Keeps named FIFO queues behind one mutex and serves them to request handlers. A change follows
// one path: edit the queue under mu_, which notes item events in pending_, then call closeLocked
// to retry parked requests and gather events and answers into an Outcome, then unlock and pass
// that to finish. Nothing is fired or answered by these changes while mu_ is held. Requests that
// cannot go at once are deferred and parked, and a scheduler task may end the wait. The free
// functions at the bottom decode a message, call the service and send the reply.
bool QueueService::has(const std::vector<Bytes>& items, const Bytes& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Moves the head into *item and notes its removal; an empty queue leaves *item untouched and
// returns false. The caller holds mu_ and must reach closeLocked before unlocking, or the event
// would stay in pending_ and go out with a later change, under that change's queue name.
bool QueueService::takeLocked(Queue& q, std::optional<Bytes>* item) {
  if (q.items.empty()) return false;
  *item = std::move(q.items.front());
  q.items.pop_front();
  // The event is built from *item because the element in the deque has been moved from and popped
  // by now.
  removedLocked(**item);
  return true;
}

// Compares with >= because the capacity can be lowered below the number of items already held:
// with 5 items and capacity 3 nothing more goes in until the queue shrinks to 2. A full queue
// notes no event.
bool QueueService::putLocked(Queue& q, const Bytes& item) {
  if (static_cast<int64_t>(q.items.size()) >= q.capacity) return false;
  q.items.push_back(item);
  pending_.push_back(Event{item, kItemAdded});
  return true;
}

// Last step of a change, with mu_ held. The events of woken requests land in the same pending_
// list, so they carry the uuid of the member whose change woke them.
QueueService::Outcome QueueService::closeLocked(const std::string& queue, const std::string& memberUuid) {
  Outcome out;
  out.queue = queue;
  out.memberUuid = memberUuid;
  auto it = queues_.find(queue);
  if (it != queues_.end()) {
    Queue& q = it->second;
    // One pass is not enough, since each side can make room for the other. Take capacity 0 with
    // one poll and offers B and C parked, then capacity set to 1. In round one the poll finds
    // nothing and B goes in; in round two the poll takes B and C goes in; round three moves
    // nothing and ends the loop.
    for (;;) {
      std::vector<WaitQueue::Answer> polled = q.pollers.wake();
      std::vector<WaitQueue::Answer> offered = q.offerers.wake();
      if (polled.empty() && offered.empty()) break;
      for (WaitQueue::Answer& a : polled) out.answers.push_back(std::move(a));
      for (WaitQueue::Answer& a : offered) out.answers.push_back(std::move(a));
    }
  }
  // The swap with a fresh outcome also leaves pending_ empty for the next change.
  out.events.swap(pending_);
  return out;
}

// Must run without mu_: an answer is an arbitrary callback and may take time or use the service
// again. Events go first, so listeners are told of a change before the requests it released are
// answered.
void QueueService::finish(Outcome& out) {
  for (const Event& e : out.events) listeners_.fire(out.queue, e.item, out.memberUuid, e.type);
  runAnswers(out.answers);
}

// A negative capacity becomes 0, which lets no offer in. Lowering the capacity drops no items;
// raising it may admit parked offers, hence the closeLocked call.
void QueueService::setCapacity(const std::string& queue, int32_t capacity) {
  Outcome out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queueLocked(queue).capacity = std::max<int32_t>(0, capacity);
    out = closeLocked(queue, "");
  }
  finish(out);
}

// Looks the queue up with find, so asking about an unknown name gives 0 without creating the
// queue, unlike the reads below that go through queueLocked.
size_t QueueService::parkedCount(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = queues_.find(queue);
  return it == queues_.end() ? 0 : it->second.pollers.size() + it->second.offerers.size();
}

int32_t QueueService::size(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int32_t>(queueLocked(queue).items.size());
}

// Works in 64 bits and stops at 0, as a lowered capacity can lie under the size: capacity 3 with 5
// items gives -2, reported as 0.
int32_t QueueService::remainingCapacity(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  Queue& q = queueLocked(queue);
  return static_cast<int32_t>(
      std::max<int64_t>(0, int64_t{q.capacity} - static_cast<int64_t>(q.items.size())));
}

bool QueueService::contains(const std::string& queue, const Bytes& item) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::deque<Bytes>& items = queueLocked(queue).items;
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Each wanted item is looked up on its own, so duplicates are not counted: a single held a
// satisfies [a, a]. An empty list gives true.
bool QueueService::containsAll(const std::string& queue, const std::vector<Bytes>& wanted) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::deque<Bytes>& items = queueLocked(queue).items;
  for (const Bytes& w : wanted) {
    if (std::find(items.begin(), items.end(), w) == items.end()) return false;
  }
  return true;
}

std::vector<Bytes> QueueService::items(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::deque<Bytes>& items = queueLocked(queue).items;
  return std::vector<Bytes>(items.begin(), items.end());
}

// Copies the head and changes nothing, so no parked request needs to be retried.
std::optional<Bytes> QueueService::peek(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::deque<Bytes>& items = queueLocked(queue).items;
  if (items.empty()) return std::nullopt;
  return items.front();
}

// The result tells whether this item went in, not whether it is still there: a parked poll may
// take it inside closeLocked, before the call returns.
bool QueueService::offer(const std::string& queue, const Bytes& item, const std::string& memberUuid) {
  Outcome out;
  bool added;
  {
    std::lock_guard<std::mutex> lock(mu_);
    added = putLocked(queueLocked(queue), item);
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return added;
}

// The item is taken before closeLocked runs, so an offer admitted into the freed place joins the
// tail and is not what this call returns.
std::optional<Bytes> QueueService::poll(const std::string& queue, const std::string& memberUuid) {
  Outcome out;
  std::optional<Bytes> item;
  {
    std::lock_guard<std::mutex> lock(mu_);
    takeLocked(queueLocked(queue), &item);
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return item;
}

void QueueService::offer(RequestContext& ctx, const std::string& queue, const Bytes& item,
                         int64_t timeoutMillis, std::function<void(RequestContext&, bool)> answer) {
  // The shared pointer keeps the context alive after the handler returns, for as long as the
  // request is parked or its timer is pending.
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  const std::string uuid = ctx.cluster().uuid(ctx.member());
  std::unique_lock<std::mutex> lock(mu_);
  Queue& q = queueLocked(queue);
  if (putLocked(q, item)) {
    Outcome out = closeLocked(queue, uuid);
    // Unlock before finish and answer, as both run code from outside this class. The order also
    // sends the item event ahead of this request's own reply.
    lock.unlock();
    finish(out);
    answer(ctx, true);
    return;
  }
  if (timeoutMillis == 0) {
    lock.unlock();
    answer(ctx, false);
    return;
  }
  // Deferred before the request is parked, and with mu_ still held, so no other thread can wake
  // and answer it before it is marked as deferred.
  ctx.defer();
  // Attempts run only under mu_, while the service is alive.
  uint64_t id = q.offerers.add(
      request, [this, queue, item] { return putLocked(queueLocked(queue), item); },
      [request, answer] { answer(*request, true); });
  if (timeoutMillis < 0) return;
  // The cluster shuts the scheduler down before it drops this service.
  scheduler_.schedule(parkDelay(timeoutMillis), [this, queue, id, request, answer] {
    bool waiting;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = queues_.find(queue);
      // Waking and timing out both take the request off the wait queue under mu_, so only one of
      // them gets to answer. If a change admitted the offer first, nothing is left to remove and
      // this task does nothing.
      waiting = it != queues_.end() && it->second.offerers.remove(id);
    }
    if (waiting) answer(*request, false);
  });
}

// Mirrors the parked offer, with the difference that the item has to travel from the attempt to
// the answer.
void QueueService::poll(RequestContext& ctx, const std::string& queue, int64_t timeoutMillis,
                        std::function<void(RequestContext&, const std::optional<Bytes>&)> answer) {
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  const std::string uuid = ctx.cluster().uuid(ctx.member());
  std::unique_lock<std::mutex> lock(mu_);
  Queue& q = queueLocked(queue);
  std::optional<Bytes> item;
  if (takeLocked(q, &item)) {
    Outcome out = closeLocked(queue, uuid);
    lock.unlock();
    finish(out);
    answer(ctx, item);
    return;
  }
  if (timeoutMillis == 0) {
    lock.unlock();
    answer(ctx, std::nullopt);
    return;
  }
  ctx.defer();
  // The slot is shared by both functions below: the attempt fills it under mu_ when an item comes,
  // and the answer reads it after the unlock, when the item is no longer in the queue.
  auto slot = std::make_shared<std::optional<Bytes>>();
  uint64_t id = q.pollers.add(
      request, [this, queue, slot] { return takeLocked(queueLocked(queue), slot.get()); },
      [request, answer, slot] { answer(*request, *slot); });
  if (timeoutMillis < 0) return;
  scheduler_.schedule(parkDelay(timeoutMillis), [this, queue, id, request, answer] {
    bool waiting;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = queues_.find(queue);
      waiting = it != queues_.end() && it->second.pollers.remove(id);
    }
    if (waiting) answer(*request, std::nullopt);
  });
}

// Only the first match goes: removing a from [a, b, a] leaves [b, a].
bool QueueService::remove(const std::string& queue, const Bytes& item, const std::string& memberUuid) {
  Outcome out;
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::deque<Bytes>& items = queueLocked(queue).items;
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end()) {
      // Noted before the erase, which destroys the element and invalidates the iterator.
      removedLocked(*it);
      items.erase(it);
      removed = true;
    }
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return removed;
}

std::vector<Bytes> QueueService::drain(const std::string& queue, int32_t maxItems,
                                       const std::string& memberUuid) {
  Outcome out;
  std::vector<Bytes> drained;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::deque<Bytes>& items = queueLocked(queue).items;
    // The count is fixed before anything moves, and the sign is tested before the cast, since a
    // negative value would turn into a huge size_t. With 3 items, maxItems 2 takes 2, 10 takes 3
    // and 0 takes none.
    size_t n = maxItems < 0 ? items.size() : std::min(items.size(), static_cast<size_t>(maxItems));
    for (size_t i = 0; i < n; ++i) {
      drained.push_back(std::move(items.front()));
      items.pop_front();
      removedLocked(drained.back());
    }
    // Parked offers enter only now, after the drain, so their items stay in the queue and are not
    // part of the result.
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return drained;
}

bool QueueService::addAll(const std::string& queue, const std::vector<Bytes>& items,
                          const std::string& memberUuid) {
  Outcome out;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Queue& q = queueLocked(queue);
    // Room is judged before parked polls are served: an empty queue of capacity 2 refuses 3 items
    // even when a poll is waiting to take one. Once this test passes, each putLocked below
    // succeeds.
    if (static_cast<int64_t>(q.items.size()) + static_cast<int64_t>(items.size()) <= q.capacity) {
      for (const Bytes& i : items) putLocked(q, i);
      // An empty list passes the room test when the queue is not over its capacity, yet changes
      // nothing, so it reports false as well.
      added = !items.empty();
    }
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return added;
}

bool QueueService::removeAll(const std::string& queue, const std::vector<Bytes>& items,
                             const std::string& memberUuid) {
  return removeWhere(queue, items, true, memberUuid);
}

bool QueueService::retainAll(const std::string& queue, const std::vector<Bytes>& items,
                             const std::string& memberUuid) {
  return removeWhere(queue, items, false, memberUuid);
}

// Held [a, b, a] with items [a]: removeAll drops both a and leaves [b], retainAll drops b and
// leaves [a, a]. With an empty list removeAll drops nothing and retainAll drops everything. Each
// held item is searched for in the whole list, so the cost is the product of both sizes.
bool QueueService::removeWhere(const std::string& queue, const std::vector<Bytes>& items, bool inItems,
                               const std::string& memberUuid) {
  Outcome out;
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::deque<Bytes>& held = queueLocked(queue).items;
    for (auto it = held.begin(); it != held.end();) {
      if (has(items, *it) == inItems) {
        removedLocked(*it);
        it = held.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
    out = closeLocked(queue, memberUuid);
  }
  finish(out);
  return removed;
}

// Sends a removal event per item, as drain does. Parked offers can refill the queue before this
// returns.
void QueueService::clear(const std::string& queue, const std::string& memberUuid) {
  drain(queue, -1, memberUuid);
}

// Unlike clear, sends no item events and wakes nobody.
void QueueService::destroy(const std::string& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = queues_.find(queue);
  if (it != queues_.end()) {
    Queue& q = it->second;
    q.items.clear();
    q.capacity = kUnbounded;
    // The entry owns the parked requests, so it is erased only when there are none. Otherwise it
    // stays as an empty, unbounded queue, and the next change under this name retries them.
    if (q.pollers.size() == 0 && q.offerers.size() == 0) queues_.erase(it);
  }
  listeners_.removeObject(queue);
}

void QueueService::clear() {
  // Parked requests hold contexts and connections: they go after the mutex is let go.
  std::map<std::string, Queue> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // After the swap a time-out task still to run finds no queue and answers nothing.
    dropped.swap(queues_);
    pending_.clear();
  }
  listeners_.clear();
}

namespace {
QueueService& queues(RequestContext& ctx) { return ctx.cluster().queues(); }
std::string uuidOf(RequestContext& ctx) { return ctx.cluster().uuid(ctx.member()); }

// The time-out is passed on as received, so the client's negative, zero and positive values take
// the three paths of the service.
void offer(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueOfferRequest>();
  queues(ctx).offer(ctx, m.name, m.item, m.timeout, replyBool);
}

void put(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueuePutRequest>();
  // With no time limit the callback can only be called with true, so the flag is ignored and the
  // reply carries no value.
  queues(ctx).offer(ctx, m.name, m.item, -1, [](RequestContext& c, bool) { replyVoid(c); });
}

void poll(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueuePollRequest>();
  queues(ctx).poll(ctx, m.name, m.timeout, replyData);
}

// A poll without limit: the reply waits until there is an item.
void take(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueTakeRequest>();
  queues(ctx).poll(ctx, m.name, -1, replyData);
}

void peek(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueuePeekRequest>();
  replyData(ctx, queues(ctx).peek(m.name));
}

void size(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueSizeRequest>();
  replyInt(ctx, queues(ctx).size(m.name));
}

void remainingCapacity(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueRemainingCapacityRequest>();
  replyInt(ctx, queues(ctx).remainingCapacity(m.name));
}

void isEmpty(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueIsEmptyRequest>();
  replyBool(ctx, queues(ctx).size(m.name) == 0);
}

void remove(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueRemoveRequest>();
  replyBool(ctx, queues(ctx).remove(m.name, m.item, uuidOf(ctx)));
}

void contains(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueContainsRequest>();
  replyBool(ctx, queues(ctx).contains(m.name, m.item));
}

void containsAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueContainsAllRequest>();
  replyBool(ctx, queues(ctx).containsAll(m.name, m.items));
}

// The whole content goes out in one reply, as a copy made under the mutex; later changes do not
// show in it.
void iterator(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueIteratorRequest>();
  replyDataList(ctx, queues(ctx).items(m.name));
}

void drainTo(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueDrainToRequest>();
  replyDataList(ctx, queues(ctx).drain(m.name, -1, uuidOf(ctx)));
}

void drainToMaxSize(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueDrainToMaxSizeRequest>();
  replyDataList(ctx, queues(ctx).drain(m.name, m.maxSize, uuidOf(ctx)));
}

void addAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueAddAllRequest>();
  replyBool(ctx, queues(ctx).addAll(m.name, m.items, uuidOf(ctx)));
}

void removeAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueCompareAndRemoveAllRequest>();
  replyBool(ctx, queues(ctx).removeAll(m.name, m.items, uuidOf(ctx)));
}

void retainAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueCompareAndRetainAllRequest>();
  replyBool(ctx, queues(ctx).retainAll(m.name, m.items, uuidOf(ctx)));
}

void clear(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueClearRequest>();
  queues(ctx).clear(m.name, uuidOf(ctx));
  replyVoid(ctx);
}

void addListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueAddListenerRequest>();
  registerItemListener(ctx, queues(ctx).listeners(), m.name, m.includeValue);
}

void removeListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::QueueRemoveListenerRequest>();
  replyBool(ctx, queues(ctx).listeners().remove(m.name, m.registrationId));
}
}  // namespace

// The names passed here are the free functions above, not the service's methods of the same names.
// A new request type needs its handler and a line here.
void installQueueService(Dispatcher& d) {
  d.add(codec::QueueOfferRequest::kType, offer);
  d.add(codec::QueuePutRequest::kType, put);
  d.add(codec::QueueSizeRequest::kType, size);
  d.add(codec::QueueRemoveRequest::kType, remove);
  d.add(codec::QueuePollRequest::kType, poll);
  d.add(codec::QueueTakeRequest::kType, take);
  d.add(codec::QueuePeekRequest::kType, peek);
  d.add(codec::QueueIteratorRequest::kType, iterator);
  d.add(codec::QueueDrainToRequest::kType, drainTo);
  d.add(codec::QueueDrainToMaxSizeRequest::kType, drainToMaxSize);
  d.add(codec::QueueContainsRequest::kType, contains);
  d.add(codec::QueueContainsAllRequest::kType, containsAll);
  d.add(codec::QueueCompareAndRemoveAllRequest::kType, removeAll);
  d.add(codec::QueueCompareAndRetainAllRequest::kType, retainAll);
  d.add(codec::QueueClearRequest::kType, clear);
  d.add(codec::QueueAddAllRequest::kType, addAll);
  d.add(codec::QueueAddListenerRequest::kType, addListener);
  d.add(codec::QueueRemoveListenerRequest::kType, removeListener);
  d.add(codec::QueueRemainingCapacityRequest::kType, remainingCapacity);
  d.add(codec::QueueIsEmptyRequest::kType, isEmpty);
}

}  // namespace testmember
}  // namespace korvane
