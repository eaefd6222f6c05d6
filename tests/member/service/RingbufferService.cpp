// Ringbuffer engine and handlers. A sequence that fell off is answered as members do: error 19
// (ExecutionException) caused by 54 (StaleSequenceException). A single read of a sequence past the tail
// answers "no item" at once instead of waiting, so that no request of the client can hang on it.
#include "member/service/RingbufferService.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/MemberConnection.h"
#include "member/server/RequestContext.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"
#include "member/service/WaitQueue.h"

namespace korvane {
namespace testmember {

namespace {
// Keeps named ringbuffers whose items are addressed by sequence, and answers reads of one item or
// of a batch. Each ring holds a deque and the sequence of its oldest item, so an item's index is
// its sequence minus the head. A batch read with too few items is parked in its ring; an append
// retries the parked reads under the mutex and runs the resulting answers after the unlock. A
// scheduler task ends the wait at the read limit. The handlers at the end check arguments and turn
// results into replies or errors.
constexpr int32_t kDistributedObjectDestroyed = 15;
constexpr int32_t kExecution = 19;
constexpr int32_t kIllegalArgument = 25;
constexpr int32_t kStaleSequence = 54;
constexpr int32_t kUnsupportedOperation = 65;

void replyStale(RequestContext& ctx, int64_t sequence, int64_t head, int64_t tail) {
  // The fixed text has 69 characters and a 64-bit number takes at most 20 with its sign, so the
  // longest message is 129 characters and fits.
  char buf[160];
  std::snprintf(buf, sizeof(buf),
                "sequence:%lld is too small. The current headSequence is:%lld tailSequence is:%lld",
                static_cast<long long>(sequence), static_cast<long long>(head), static_cast<long long>(tail));
  ErrorInfo e;
  e.errorCode = kExecution;
  e.className = errorClassName(kExecution);
  e.message = std::string(buf);
  e.causeErrorCode = kStaleSequence;
  e.causeClassName = errorClassName(kStaleSequence);
  ctx.replyError(e);
}

// Sends the error itself when it returns false, so the caller must return without a second reply.
// The check matters because the store compares only with kFail and would treat an unknown value as
// overwrite.
bool knownPolicy(RequestContext& ctx, int32_t policy) {
  if (policy == RingbufferStore::kOverwrite || policy == RingbufferStore::kFail) return true;
  ctx.replyError(kIllegalArgument, "Unknown overflow policy " + std::to_string(policy));
  return false;
}

// Copies count items from index first. The range must lie inside the deque; first may equal the
// size when count is 0.
std::vector<Bytes> slice(const std::deque<Bytes>& items, size_t first, size_t count) {
  auto from = items.begin() + static_cast<std::ptrdiff_t>(first);
  return std::vector<Bytes>(from, from + static_cast<std::ptrdiff_t>(count));
}

void replyItems(RequestContext& ctx, std::vector<Bytes> items) {
  codec::ReadResultResponse r;
  // Counted before the move below empties the vector.
  r.readCount = static_cast<int32_t>(items.size());
  r.items = std::move(items);
  ctx.reply(r);
}
}  // namespace

RingbufferStore::~RingbufferStore() { clear(); }

void RingbufferStore::setDefaultCapacity(int64_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  defaultCapacity_ = std::max<int64_t>(1, capacity);
}

// Takes effect when a ring of this name is next created; an existing ring keeps the capacity it
// was made with. Values under 1 become 1. The setting outlives destroy and clear.
void RingbufferStore::setCapacity(const std::string& name, int64_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  capacities_[name] = std::max<int64_t>(1, capacity);
}

void RingbufferStore::setReadWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mu_);
  readWaitLimit_ = limit;
}

std::chrono::milliseconds RingbufferStore::readWaitLimit() {
  std::lock_guard<std::mutex> lock(mu_);
  return readWaitLimit_;
}

// Creates the ring on first use, so even a size query brings one into being. The caller holds mu_.
RingbufferStore::Ring& RingbufferStore::ringLocked(const std::string& name) {
  auto it = rings_.find(name);
  if (it != rings_.end()) return it->second;
  Ring& ring = rings_[name];
  auto configured = capacities_.find(name);
  ring.capacity = configured != capacities_.end() ? configured->second : defaultCapacity_;
  return ring;
}

int64_t RingbufferStore::capacity(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return ringLocked(name).capacity;
}

int64_t RingbufferStore::size(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int64_t>(ringLocked(name).items.size());
}

int64_t RingbufferStore::headSequence(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return ringLocked(name).head;
}

int64_t RingbufferStore::tailSequence(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return ringLocked(name).tail();
}

int64_t RingbufferStore::remainingCapacity(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  Ring& ring = ringLocked(name);
  return ring.capacity - static_cast<int64_t>(ring.items.size());
}

// Called once per item, so at most one has to go. Capacity 3 holding sequences 4 to 6: the new
// item gets 7, the item at 4 drops out and the head becomes 5. Sequences are never reused within a
// ring.
void RingbufferStore::appendLocked(Ring& ring, const Bytes& item) {
  ring.items.push_back(item);
  if (static_cast<int64_t>(ring.items.size()) > ring.capacity) {
    ring.items.pop_front();
    ++ring.head;
  }
}

int64_t RingbufferStore::add(const std::string& name, const Bytes& item, int32_t overflowPolicy) {
  return addAll(name, {item}, overflowPolicy);
}

// Returns the sequence of the last item added, or -1 when kFail is set and the batch does not fit
// whole: with 2 places free, 3 items add nothing. Otherwise a batch larger than the capacity
// pushes out its own first items.
int64_t RingbufferStore::addAll(const std::string& name, const std::vector<Bytes>& items,
                                int32_t overflowPolicy) {
  std::vector<Answer> answers;
  int64_t last;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Ring& ring = ringLocked(name);
    const int64_t free = ring.capacity - static_cast<int64_t>(ring.items.size());
    if (overflowPolicy == kFail && free < static_cast<int64_t>(items.size())) return -1;
    for (const Bytes& item : items) appendLocked(ring, item);
    last = ring.tail();
    // Parked reads are retried once, after the whole batch. A read waiting at sequence 10 on a
    // ring of capacity 3 finds the head at 12 after 5 items (10 to 14) and is answered as stale.
    answers = wakeLocked(ring);
  }
  for (Answer& a : answers) a();
  return last;
}

// Writes *item only for kItem. With head 5 and tail 7, sequence 4 is stale, 8 is absent, and 6 is
// the item at index 1.
RingbufferStore::ReadStatus RingbufferStore::readOne(const std::string& name, int64_t sequence, Bytes* item) {
  std::lock_guard<std::mutex> lock(mu_);
  Ring& ring = ringLocked(name);
  if (sequence < ring.head) return ReadStatus::kStale;
  if (sequence > ring.tail()) return ReadStatus::kAbsent;
  *item = ring.items[static_cast<size_t>(sequence - ring.head)];
  return ReadStatus::kItem;
}

// Builds the answer to a batch read without sending it, since mu_ is held. An empty Answer means
// keep waiting; with atLimit set the result is never empty.
RingbufferStore::Answer RingbufferStore::tryReadLocked(const Ring& ring, const Reader& reader, bool atLimit) {
  std::shared_ptr<RequestContext> request = reader.request;
  const int64_t start = reader.startSequence;
  if (start < ring.head) {
    // Copied now, as the ring may have moved on or been destroyed when the answer runs.
    const int64_t head = ring.head;
    const int64_t tail = ring.tail();
    return [request, start, head, tail] { replyStale(*request, start, head, tail); };
  }
  // Not negative, because readMany refuses a start beyond tail + 1. With tail 7 and start 6 there
  // are 2: a read with minCount 3 waits, and at the limit gets those 2. Start 8 gives 0, which
  // satisfies only minCount 0 before the limit.
  const int64_t available = ring.tail() - start + 1;
  if (available < reader.minCount && !atLimit) return Answer();
  const int64_t n = std::min<int64_t>(available, reader.maxCount);
  auto items = std::make_shared<std::vector<Bytes>>(
      slice(ring.items, static_cast<size_t>(start - ring.head), static_cast<size_t>(n)));
  // The items are moved out, so an answer may be run only once.
  return [request, items] { replyItems(*request, std::move(*items)); };
}

// Goes through the readers in the order they were parked. One whose connection has closed is
// dropped without an answer; one that can be answered leaves the list here, so its time-out task
// will not find it.
std::vector<RingbufferStore::Answer> RingbufferStore::wakeLocked(Ring& ring) {
  std::vector<Answer> answers;
  for (auto it = ring.readers.begin(); it != ring.readers.end();) {
    Answer a;
    if (it->request->connection().closed()) {
      it = ring.readers.erase(it);
    } else if ((a = tryReadLocked(ring, *it, false))) {
      answers.push_back(std::move(a));
      it = ring.readers.erase(it);
    } else {
      ++it;
    }
  }
  return answers;
}

void RingbufferStore::readMany(RequestContext& ctx, const std::string& name, int64_t startSequence,
                               int32_t minCount, int32_t maxCount) {
  if (minCount < 0) return ctx.replyError(kIllegalArgument, "minCount can't be smaller than 0");
  if (maxCount < minCount) {
    return ctx.replyError(kIllegalArgument, "maxCount should be equal or larger than minCount");
  }
  if (maxCount > kMaxReadBatch) {
    return ctx.replyError(kIllegalArgument,
                          "maxCount should be smaller or equal than " + std::to_string(kMaxReadBatch));
  }
  // The id stays 0 until the read is really parked.
  Reader reader{0, ctx.shared_from_this(), startSequence, minCount, maxCount};
  std::unique_lock<std::mutex> lock(mu_);
  Ring& ring = ringLocked(name);
  // A start of exactly tail + 1 is allowed: it is the next item to come. A start before the head
  // is not refused here; tryReadLocked answers it as stale.
  if (startSequence > ring.tail() + 1) {
    lock.unlock();
    return ctx.replyError(kIllegalArgument,
                          "sequence:" + std::to_string(startSequence) + " is bigger than tailSequence + 1");
  }
  if (Answer now = tryReadLocked(ring, reader, false)) {
    lock.unlock();
    now();
    return;
  }
  // Deferred before the reader becomes visible to other threads, so an append cannot answer it too
  // early.
  ctx.defer();
  reader.id = nextReaderId_++;
  // Saved for the task, as the reader is moved into the list next.
  const uint64_t id = reader.id;
  ring.readers.push_back(std::move(reader));
  const std::chrono::milliseconds limit = readWaitLimit_;
  lock.unlock();

  // At the limit the read is answered with what is there by then; nothing when it was answered already.
  // The store outlives the scheduler's tasks (the cluster stops the scheduler first).
  ctx.cluster().scheduler().schedule(parkDelay(limit.count()), [this, name, id] {
    Answer late;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto ring = rings_.find(name);
      if (ring == rings_.end()) return;
      std::vector<Reader>& readers = ring->second.readers;
      auto it = std::find_if(readers.begin(), readers.end(), [id](const Reader& r) { return r.id == id; });
      if (it == readers.end()) return;
      if (!it->request->connection().closed()) late = tryReadLocked(ring->second, *it, true);
      // Leaves the list even when the connection is closed and there is no answer to send.
      readers.erase(it);
    }
    if (late) late();
  });
}

std::vector<Bytes> RingbufferStore::items(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  const Ring& ring = ringLocked(name);
  return std::vector<Bytes>(ring.items.begin(), ring.items.end());
}

size_t RingbufferStore::parkedReads(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = rings_.find(name);
  return it == rings_.end() ? 0 : it->second.readers.size();
}

// Parked reads are taken out under the mutex and answered with an error after it. The next use of
// the name starts a new ring.
void RingbufferStore::destroy(const std::string& name) {
  std::vector<Reader> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rings_.find(name);
    if (it == rings_.end()) return;
    dropped.swap(it->second.readers);
    rings_.erase(it);
  }
  for (Reader& r : dropped) {
    if (!r.request->connection().closed()) {
      r.request->replyError(kDistributedObjectDestroyed, "Ringbuffer " + name + " was destroyed");
    }
  }
}

// Parked requests hold connections: they go after the mutex is let go.
void RingbufferStore::clear() {
  std::map<std::string, Ring> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Parked reads are dropped unanswered here, unlike in destroy, and their time-out tasks find
    // no ring.
    dropped.swap(rings_);
  }
}

namespace {
void size(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferSizeRequest>();
  replyLong(ctx, ctx.cluster().ringbuffers().size(m.name));
}

void tailSequence(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferTailSequenceRequest>();
  replyLong(ctx, ctx.cluster().ringbuffers().tailSequence(m.name));
}

void headSequence(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferHeadSequenceRequest>();
  replyLong(ctx, ctx.cluster().ringbuffers().headSequence(m.name));
}

void capacity(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferCapacityRequest>();
  replyLong(ctx, ctx.cluster().ringbuffers().capacity(m.name));
}

void remainingCapacity(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferRemainingCapacityRequest>();
  replyLong(ctx, ctx.cluster().ringbuffers().remainingCapacity(m.name));
}

// With the fail policy a full ring is no error: the reply is the store's -1.
void add(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferAddRequest>();
  if (!knownPolicy(ctx, m.overflowPolicy)) return;
  replyLong(ctx, ctx.cluster().ringbuffers().add(m.name, m.item, m.overflowPolicy));
}

void addAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferAddAllRequest>();
  if (!knownPolicy(ctx, m.overflowPolicy)) return;
  // The store would accept an empty list and return the current tail, which would look like the
  // sequence of a new item.
  if (m.valueList.empty()) return ctx.replyError(kIllegalArgument, "valueList can't be empty");
  replyLong(ctx, ctx.cluster().ringbuffers().addAll(m.name, m.valueList, m.overflowPolicy));
}

void readOne(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferReadOneRequest>();
  RingbufferStore& store = ctx.cluster().ringbuffers();
  Bytes item;
  switch (store.readOne(m.name, m.sequence, &item)) {
    case RingbufferStore::ReadStatus::kStale:
      replyStale(ctx, m.sequence, store.headSequence(m.name), store.tailSequence(m.name));
      return;
    // The response is sent as constructed, with no item set.
    case RingbufferStore::ReadStatus::kAbsent: {
      codec::NullableDataResponse r;
      ctx.reply(r);
      return;
    }
    case RingbufferStore::ReadStatus::kItem: {
      replyData(ctx, std::move(item));
      return;
    }
  }
}

void readMany(RequestContext& ctx) {
  auto m = ctx.decode<codec::RingbufferReadManyRequest>();
  // Filters are user functions that only a real member can run.
  if (m.filter) return ctx.replyError(kUnsupportedOperation, "the test member does not run read filters");
  ctx.cluster().ringbuffers().readMany(ctx, m.name, m.startSequence, m.minCount, m.maxCount);
}
}  // namespace

// Binds each request type to its free function above; several share a name with a store method but
// take only the context.
void installRingbufferService(Dispatcher& d) {
  d.add(codec::RingbufferSizeRequest::kType, size);
  d.add(codec::RingbufferTailSequenceRequest::kType, tailSequence);
  d.add(codec::RingbufferHeadSequenceRequest::kType, headSequence);
  d.add(codec::RingbufferCapacityRequest::kType, capacity);
  d.add(codec::RingbufferRemainingCapacityRequest::kType, remainingCapacity);
  d.add(codec::RingbufferAddRequest::kType, add);
  d.add(codec::RingbufferAddAllRequest::kType, addAll);
  d.add(codec::RingbufferReadOneRequest::kType, readOne);
  d.add(codec::RingbufferReadManyRequest::kType, readMany);
}

}  // namespace testmember
}  // namespace korvane
