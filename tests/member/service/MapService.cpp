// Map key-operation handlers. Operations that change a key locked by another owner wait for the unlock
// (bounded by their time-out where they have one); reads do not wait.
#include "member/service/MapService.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/MemberConnection.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"
#include "member/service/MapQueryService.h"
#include "member/service/MapStore.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

namespace {
// Serves the requests that work on a single key. Changes and lock requests are wrapped as an
// Attempt, which either answers the client and returns true or returns false because another owner
// holds the key. runWhenUnlocked tries once and, when refused, keeps the request in a Parked
// object that the store wakes through a callback and the scheduler may time out. Reads, evict and
// the unlock requests go to the store directly and answer at once. Scheduled tasks also end leases
// and remove entries whose time to live has run out.
constexpr uint16_t kEntryViewResponse = 111;
constexpr int32_t kIllegalMonitorState = 28;

using Attempt = std::function<bool(RequestContext&)>;  // false: refused because the key is locked

// An entry stored with a time to live is removed (with its EXPIRED event) once the time has run out, also
// when nobody touches it again.
void expireLater(RequestContext& ctx, const std::string& map, const Bytes& key, int64_t ttlMs) {
  // Zero or a negative time to live schedules no removal.
  if (ttlMs <= 0) return;
  // The task may run long after the request is finished, so it holds the cluster and not the
  // context. The cluster has to outlive its scheduled tasks.
  TestCluster* cluster = &ctx.cluster();
  // The extra millisecond puts the check past the deadline instead of on it: a ttl of 500 is
  // checked after 501 ms. The task carries no ttl, so whether the entry is due is for the store to
  // decide, for instance after a later overwrite.
  cluster->scheduler().schedule(std::chrono::milliseconds(ttlMs + 1),
                                [cluster, map, key] { cluster->maps().expireDue(map, key); });
}

// An owner is a client together with a thread id, so two threads of one client exclude each other,
// and equal thread ids of two clients stay distinct.
LockOwner ownerOf(RequestContext& ctx, int64_t thread) { return LockOwner{ctx.clientUuid(), thread}; }

// A request waiting for a key lock. Its mutex makes the retry and the time-out exclusive.
struct Parked {
  std::mutex mu;
  // Set once, under mu, by whichever comes first: a successful attempt, the time-out or the
  // discovery that the client has gone. After that nobody may answer the request again.
  bool done = false;
  // Shared ownership keeps the context usable after the handler has returned.
  std::shared_ptr<RequestContext> ctx;
  std::string map;
  Bytes key;
  LockOwner owner;
  Attempt attempt;
};

// Runs once from runWhenUnlocked and again whenever the store wakes the request. If the time-out
// has already answered, done is set and the call does nothing.
void retry(const std::shared_ptr<Parked>& p) {
  std::lock_guard<std::mutex> lock(p->mu);
  MapStore& store = p->ctx->cluster().maps();
  while (!p->done) {
    // A request whose client has gone is never answered, nor may it take a lock for that client.
    if (p->ctx->connection().closed()) {
      p->done = true;
      return;
    }
    if (p->attempt(*p->ctx)) {
      p->done = true;
      return;
    }
    // True means the key is still locked and the callback is now waiting in the store. False means
    // the lock was freed after the attempt failed, so the loop tries again; otherwise that unlock
    // would be missed. The store must not run the callback inside this call, because mu is held
    // and is not recursive.
    if (store.parkIfLocked(p->map, p->key, p->owner, [p] { retry(p); })) return;
  }
}

// Runs `attempt`, parking it until the key is unlocked while it is refused. timeoutMs >= 0 bounds the wait;
// then `onTimeout` answers instead.
void runWhenUnlocked(RequestContext& ctx, const std::string& map, const Bytes& key, const LockOwner& owner,
                     Attempt attempt, int64_t timeoutMs, std::function<void(RequestContext&)> onTimeout) {
  // An unlocked key is handled here without creating a Parked. An attempt that returns true has
  // already replied.
  if (attempt(ctx)) return;
  auto p = std::make_shared<Parked>();
  p->ctx = ctx.shared_from_this();
  p->map = map;
  p->key = key;
  p->owner = owner;
  p->attempt = std::move(attempt);
  // Marks the reply as coming later, before the timer or an unlock can produce it.
  ctx.defer();
  // A negative time-out sets no timer and the request waits as long as the lock lasts. With 0 the
  // request is still parked, and onTimeout answers as soon as the timer fires, unless an attempt
  // succeeds first. onTimeout must not be empty when timeoutMs is 0 or more.
  if (timeoutMs >= 0) {
    ctx.cluster().scheduler().schedule(std::chrono::milliseconds(timeoutMs), [p, onTimeout] {
      std::lock_guard<std::mutex> lock(p->mu);
      if (p->done) return;
      p->done = true;
      onTimeout(*p->ctx);
    });
  }
  // The key may have been unlocked since the first attempt, so this tries again before parking.
  retry(p);
}

// Runs `change(store, owner)` once no other owner holds the key's lock, then `answer(ctx, result)`;
// timeoutMs and onTimeout as for runWhenUnlocked.
template <typename Change, typename Answer>
void changeWhenUnlocked(RequestContext& ctx, const std::string& map, const Bytes& key, int64_t thread,
                        Change change, Answer answer, int64_t timeoutMs = -1,
                        std::function<void(RequestContext&)> onTimeout = nullptr) {
  // The change may run several times, once per attempt, but the answer runs only after a result
  // other than kLocked. A change must therefore leave the store and its captured request usable
  // when it is refused.
  runWhenUnlocked(
      ctx, map, key, ownerOf(ctx, thread),
      [change, answer, thread](RequestContext& c) {
        auto r = change(c.cluster().maps(), ownerOf(c, thread));
        if (r.status == MapStore::Status::kLocked) return false;
        answer(c, std::move(r));
        return true;
      },
      timeoutMs, std::move(onTimeout));
}

// The request of a store, shared by its attempts and its answer instead of copied into each; the value is
// taken over by the store once stored.
template <typename Request>
std::shared_ptr<Request> sharedRequest(RequestContext& ctx) {
  return std::make_shared<Request>(ctx.decode<Request>());
}

void put(RequestContext& ctx) {
  auto m = sharedRequest<codec::MapPutRequest>(ctx);
  // The value is moved into the store call, so put() must not consume it when it returns kLocked:
  // the next attempt passes the same m->value.
  changeWhenUnlocked(
      ctx, m->name, m->key, m->threadId,
      [m](MapStore& s, const LockOwner& o) { return s.put(m->name, m->key, std::move(m->value), m->ttl, o); },
      [m](RequestContext& c, auto&& r) {
        // Runs only once the value is stored, so time spent waiting for the lock does not count
        // against the ttl.
        expireLater(c, m->name, m->key, m->ttl);
        replyData(c, std::move(r.value));
      });
}

void get(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapGetRequest>();
  // The reply's nullable blob is written from the store itself.
  PayloadWriter w;
  // Writes a null flag, then the blob: a missing key gives the single byte 1, a present one gives
  // 0 followed by the value. The callback captures w by reference, so it has to run before read()
  // returns.
  ctx.cluster().maps().read(m.name, m.key, [&w](const Bytes* value) {
    w.u8(value == nullptr ? 1 : 0);
    if (value != nullptr) write(w, *value);
  });
  ctx.replyPayload(codec::NullableDataResponse::kType, w.take());
}

void remove(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapRemoveRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.remove(m.name, m.key, o); },
      [](RequestContext& c, const auto& r) { replyData(c, r.value); });
}

void replace(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapReplaceRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.replace(m.name, m.key, m.value, o); },
      [](RequestContext& c, const auto& r) { replyData(c, r.value); });
}

void replaceIfSame(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapReplaceIfSameRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) {
        return s.replaceIfSame(m.name, m.key, m.testValue, m.value, o);
      },
      [](RequestContext& c, const auto& r) { replyBool(c, r.value); });
}

void containsKey(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapContainsKeyRequest>();
  replyBool(ctx, ctx.cluster().maps().containsKey(m.name, m.key));
}

void removeIfSame(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapRemoveIfSameRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.removeIfSame(m.name, m.key, m.value, o); },
      [](RequestContext& c, const auto& r) { replyBool(c, r.value); });
}

// Removes just as remove() does, but the removed value is not sent back.
void deleteEntry(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapDeleteRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.remove(m.name, m.key, o); },
      [](RequestContext& c, const auto&) { replyVoid(c); });
}

void tryRemove(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapTryRemoveRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.remove(m.name, m.key, o); },
      [](RequestContext& c, const auto& r) { replyBool(c, r.value.has_value()); }, m.timeout,
      [](RequestContext& c) { replyBool(c, false); });
}

// Stores with a ttl of 0 and schedules no expiry. The reply is false only when the wait for the
// lock ran out.
void tryPut(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapTryPutRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.put(m.name, m.key, m.value, 0, o); },
      [](RequestContext& c, const auto&) { replyBool(c, true); }, m.timeout,
      [](RequestContext& c) { replyBool(c, false); });
}

// Serves both the set and the put-transient request, which the store handles alike here.
template <typename Request>
void storeWithoutResult(RequestContext& ctx) {
  auto m = sharedRequest<Request>(ctx);
  changeWhenUnlocked(
      ctx, m->name, m->key, m->threadId,
      [m](MapStore& s, const LockOwner& o) { return s.put(m->name, m->key, std::move(m->value), m->ttl, o); },
      [m](RequestContext& c, const auto&) {
        expireLater(c, m->name, m->key, m->ttl);
        replyVoid(c);
      });
}

void putIfAbsent(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapPutIfAbsentRequest>();
  changeWhenUnlocked(
      ctx, m.name, m.key, m.threadId,
      [m](MapStore& s, const LockOwner& o) { return s.putIfAbsent(m.name, m.key, m.value, m.ttl, o); },
      [m](RequestContext& c, const auto& r) {
        // A returned value means the key was already taken and nothing was stored, so only an
        // empty result starts an expiry.
        if (!r.value) expireLater(c, m.name, m.key, m.ttl);
        replyData(c, r.value);
      });
}

// Takes the lock for `thread`; a positive lease ends it after that many milliseconds.
Attempt lockAttempt(const std::string& map, const Bytes& key, int64_t thread, int64_t leaseMs,
                    bool replyTrue) {
  return [map, key, thread, leaseMs, replyTrue](RequestContext& c) {
    MapStore& store = c.cluster().maps();
    auto r = store.lock(map, key, ownerOf(c, thread));
    if (r.status == MapStore::Status::kLocked) return false;
    // The lease runs from the moment the lock is taken, not from the request's arrival. The
    // generation ties the timer to this locking: if a lock with a 1000 ms lease is released after
    // 200 ms and taken again, the old timer still carries the old generation, which lets the store
    // tell the two apart.
    if (leaseMs > 0) {
      uint64_t generation = r.value;
      TestCluster* cluster = &c.cluster();
      cluster->scheduler().schedule(std::chrono::milliseconds(leaseMs), [cluster, map, key, generation] {
        cluster->maps().expireLock(map, key, generation);
      });
    }
    if (replyTrue) {
      replyBool(c, true);
    } else {
      replyVoid(c);
    }
    return true;
  };
}

// Waits without a time limit and therefore needs no onTimeout.
void lock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapLockRequest>();
  runWhenUnlocked(ctx, m.name, m.key, ownerOf(ctx, m.threadId),
                  lockAttempt(m.name, m.key, m.threadId, m.leaseTime, false), -1, nullptr);
}

void tryLock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapTryLockRequest>();
  // Every negative time-out becomes -1, an unbounded wait: -7 turns into -1, while 0 and 5000 stay
  // as they are.
  runWhenUnlocked(ctx, m.name, m.key, ownerOf(ctx, m.threadId),
                  lockAttempt(m.name, m.key, m.threadId, m.lease, true), m.timeout < 0 ? -1 : m.timeout,
                  [](RequestContext& c) { replyBool(c, false); });
}

void isLocked(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapIsLockedRequest>();
  replyBool(ctx, ctx.cluster().maps().isLocked(m.name, m.key));
}

void unlock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapUnlockRequest>();
  // The store refuses an owner that does not hold the lock. The return keeps the void reply from
  // following the error.
  if (!ctx.cluster().maps().unlock(m.name, m.key, ownerOf(ctx, m.threadId))) {
    ctx.replyError(kIllegalMonitorState, "Current thread is not owner of the lock!");
    return;
  }
  replyVoid(ctx);
}

void getEntryView(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapGetEntryViewRequest>();
  // A missing entry gives an empty optional, which is written as well, so the client gets a reply
  // in either case.
  std::optional<EntryView> v = ctx.cluster().maps().entryView(m.name, m.key);
  PayloadWriter w;
  write(w, v);
  ctx.replyPayload(kEntryViewResponse, w.take());
}

// Passes no lock owner and is never parked, so the client gets the store's result at once.
void evict(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapEvictRequest>();
  replyBool(ctx, ctx.cluster().maps().evict(m.name, m.key));
}

// Takes no owner into account: any client can end the lock, and the reply is the same whether or
// not one was held.
void forceUnlock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MapForceUnlockRequest>();
  ctx.cluster().maps().forceUnlock(m.name, m.key);
  replyVoid(ctx);
}
}  // namespace

void installMapService(Dispatcher& d) {
  TestCluster& cluster = d.cluster();
  // Locks of a client that has gone would otherwise block other owners until a lease or a forced
  // unlock ended them. The hook refers to the cluster, which must stay alive as long as the hook
  // can fire.
  cluster.hooks().onClientGone(
      [&cluster](const std::string& client) { cluster.maps().releaseLocksOf(client); });
  d.add(codec::MapPutRequest::kType, put);
  d.add(codec::MapGetRequest::kType, get);
  d.add(codec::MapRemoveRequest::kType, remove);
  d.add(codec::MapReplaceRequest::kType, replace);
  d.add(codec::MapReplaceIfSameRequest::kType, replaceIfSame);
  d.add(codec::MapContainsKeyRequest::kType, containsKey);
  d.add(codec::MapRemoveIfSameRequest::kType, removeIfSame);
  d.add(codec::MapDeleteRequest::kType, deleteEntry);
  d.add(codec::MapTryRemoveRequest::kType, tryRemove);
  d.add(codec::MapTryPutRequest::kType, tryPut);
  d.add(codec::MapPutTransientRequest::kType, storeWithoutResult<codec::MapPutTransientRequest>);
  d.add(codec::MapPutIfAbsentRequest::kType, putIfAbsent);
  d.add(codec::MapSetRequest::kType, storeWithoutResult<codec::MapSetRequest>);
  d.add(codec::MapLockRequest::kType, lock);
  d.add(codec::MapTryLockRequest::kType, tryLock);
  d.add(codec::MapIsLockedRequest::kType, isLocked);
  d.add(codec::MapUnlockRequest::kType, unlock);
  d.add(codec::MapGetEntryViewRequest::kType, getEntryView);
  d.add(codec::MapEvictRequest::kType, evict);
  d.add(codec::MapForceUnlockRequest::kType, forceUnlock);
  // Adds the map-wide handlers to the same dispatcher, so one call installs both groups.
  installMapQueryService(d);
}

}  // namespace testmember
}  // namespace korvane
