// Multimap handlers. Lock owners are (client uuid, thread id). Changes of a key that another owner locked
// wait for the unlock; lock() waits without limit, tryLock() at most its time-out (a negative one does not
// wait, so the member never parks a try without bound); a lease ends the hold after that many milliseconds.
// Unlocking a key the owner does not hold is error 28. The events of a change are sent before its answer.
#include "member/service/MultiMapService.h"

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/TestCluster.h"
#include "member/service/MultiMapStore.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

namespace {
// Turns multimap requests into calls on the cluster's MultiMapStore and sends the answers. A
// handler decodes its message from the context, then takes one of two paths. Reads and other calls
// that need not wait get a result back and reply at once. Changes and lock requests that may have
// to wait hand the context and a reply function to the store, and the handler returns without
// replying itself. installMultiMapService() ties the handlers to their request types and frees the
// locks of clients that are gone.
constexpr int32_t kIllegalMonitorState = 28;
// Multimap registrations have no event flags: they get every type.
constexpr int32_t kAllEventTypes = 0xFF;

MultiMapStore& store(RequestContext& ctx) { return ctx.cluster().multiMaps(); }

// The thread id comes from the request and is not unique across clients: thread 1 of two clients
// makes two different owners, because the client uuid is part of the comparison.
LockOwner ownerOf(RequestContext& ctx, int64_t thread) { return LockOwner{ctx.clientUuid(), thread}; }

// Shared by both listener handlers, which send no reply themselves; the context goes on to
// registerEntryListener() with the finished registration.
void addRegistration(RequestContext& ctx, const std::string& multiMap, MapEventRegistry::Kind kind, Bytes key,
                     bool includeValue) {
  MapEventRegistry::Registration r;
  r.map = multiMap;
  r.kind = kind;
  r.key = std::move(key);
  r.includeValue = includeValue;
  r.flags = kAllEventTypes;
  // Uses the registry of the multimap store, the same one that removeEntryListener() takes
  // registrations out of.
  registerEntryListener(ctx, store(ctx).events(), std::move(r));
}

void put(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapPutRequest>();
  // Passes replyBool as a function instead of calling it, since the answer may be due only after
  // another owner's unlock. Replying here as well would answer the request twice.
  store(ctx).put(ctx, m.name, m.key, m.value, ownerOf(ctx, m.threadId), replyBool);
}

// Takes no lock owner, so a key locked by someone else can still be read.
void get(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapGetRequest>();
  replyDataList(ctx, store(ctx).get(m.name, m.key));
}

void remove(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapRemoveRequest>();
  store(ctx).remove(ctx, m.name, m.key, ownerOf(ctx, m.threadId), replyDataList);
}

// Like put(), leaves the reply to the store; the value goes along so that one pair is meant, not
// the whole key.
void removeEntry(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapRemoveEntryRequest>();
  store(ctx).removeEntry(ctx, m.name, m.key, m.value, ownerOf(ctx, m.threadId), replyBool);
}

void keySet(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapKeySetRequest>();
  replyDataList(ctx, store(ctx).keys(m.name));
}

void values(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapValuesRequest>();
  replyDataList(ctx, store(ctx).values(m.name));
}

void entrySet(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapEntrySetRequest>();
  replyEntries(ctx, store(ctx).entries(m.name));
}

void containsKey(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapContainsKeyRequest>();
  replyBool(ctx, store(ctx).containsKey(m.name, m.key));
}

void containsValue(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapContainsValueRequest>();
  replyBool(ctx, store(ctx).containsValue(m.name, m.value));
}

void containsEntry(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapContainsEntryRequest>();
  replyBool(ctx, store(ctx).containsEntry(m.name, m.key, m.value));
}

void size(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapSizeRequest>();
  replyInt(ctx, store(ctx).size(m.name));
}

void clear(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapClearRequest>();
  // Neither context nor owner is passed, so this call cannot be parked and is answered as soon as
  // it returns.
  store(ctx).clearMultiMap(m.name);
  replyVoid(ctx);
}

void valueCount(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapValueCountRequest>();
  replyInt(ctx, store(ctx).valueCount(m.name, m.key));
}

// The key from the request goes into the registration together with kKey, which limits it to that
// key.
void addEntryListenerToKey(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapAddEntryListenerToKeyRequest>();
  addRegistration(ctx, m.name, MapEventRegistry::Kind::kKey, m.key, m.includeValue);
}

void addEntryListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapAddEntryListenerRequest>();
  // The kind is kAll, so the key is left empty.
  addRegistration(ctx, m.name, MapEventRegistry::Kind::kAll, Bytes(), m.includeValue);
}

void removeEntryListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapRemoveEntryListenerRequest>();
  // The answer is whatever the registry reports for this id.
  replyBool(ctx, store(ctx).events().remove(m.registrationId));
}

void lock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapLockRequest>();
  // The -1 is the wait without limit. As such a wait has no time-out, there is no reply for one,
  // hence the nullptr.
  store(ctx).lock(ctx, m.name, m.key, ownerOf(ctx, m.threadId), m.lease, -1, replyVoid, nullptr);
}

void tryLock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapTryLockRequest>();
  // A negative time-out must not reach the store, where lock() uses -1 for an endless wait: -5
  // becomes 0, while 0 and 2000 pass unchanged.
  store(ctx).lock(
      ctx, m.name, m.key, ownerOf(ctx, m.threadId), m.lease, m.timeout < 0 ? 0 : m.timeout,
      [](RequestContext& c) { replyBool(c, true); }, [](RequestContext& c) { replyBool(c, false); });
}

void isLocked(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapIsLockedRequest>();
  // Asks without an owner, so a lock held by the caller itself counts too.
  replyBool(ctx, store(ctx).isLocked(m.name, m.key));
}

void unlock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapUnlockRequest>();
  // Both the client and the thread must match: a lock taken by thread 1 cannot be released by
  // thread 2 of the same client.
  if (!store(ctx).unlock(m.name, m.key, ownerOf(ctx, m.threadId))) {
    ctx.replyError(kIllegalMonitorState, "Current thread is not owner of the lock!");
    // Without this return the request would get a second answer after the error.
    return;
  }
  replyVoid(ctx);
}

// Checks no owner and reports no outcome: the reply is the same whether or not the key was locked.
void forceUnlock(RequestContext& ctx) {
  auto m = ctx.decode<codec::MultiMapForceUnlockRequest>();
  store(ctx).forceUnlock(m.name, m.key);
  replyVoid(ctx);
}
}  // namespace

void installMultiMapService(Dispatcher& d) {
  TestCluster& cluster = d.cluster();
  // Without this hook, keys locked by a client that is gone would stay locked until a lease end or
  // a forced unlock. The lambda keeps a reference to the cluster, not to the dispatcher, so the
  // cluster must outlive its use.
  cluster.hooks().onClientGone(
      [&cluster](const std::string& client) { cluster.multiMaps().releaseLocksOf(client); });
  // Each request type is paired with the handler that decodes that same type; a mismatched pair
  // would still compile, as the handlers share one signature.
  d.add(codec::MultiMapPutRequest::kType, put);
  d.add(codec::MultiMapGetRequest::kType, get);
  d.add(codec::MultiMapRemoveRequest::kType, remove);
  d.add(codec::MultiMapKeySetRequest::kType, keySet);
  d.add(codec::MultiMapValuesRequest::kType, values);
  d.add(codec::MultiMapEntrySetRequest::kType, entrySet);
  d.add(codec::MultiMapContainsKeyRequest::kType, containsKey);
  d.add(codec::MultiMapContainsValueRequest::kType, containsValue);
  d.add(codec::MultiMapContainsEntryRequest::kType, containsEntry);
  d.add(codec::MultiMapSizeRequest::kType, size);
  d.add(codec::MultiMapClearRequest::kType, clear);
  d.add(codec::MultiMapValueCountRequest::kType, valueCount);
  d.add(codec::MultiMapAddEntryListenerToKeyRequest::kType, addEntryListenerToKey);
  d.add(codec::MultiMapAddEntryListenerRequest::kType, addEntryListener);
  d.add(codec::MultiMapRemoveEntryListenerRequest::kType, removeEntryListener);
  d.add(codec::MultiMapLockRequest::kType, lock);
  d.add(codec::MultiMapTryLockRequest::kType, tryLock);
  d.add(codec::MultiMapIsLockedRequest::kType, isLocked);
  d.add(codec::MultiMapUnlockRequest::kType, unlock);
  d.add(codec::MultiMapForceUnlockRequest::kType, forceUnlock);
  d.add(codec::MultiMapRemoveEntryRequest::kType, removeEntry);
}

}  // namespace testmember
}  // namespace korvane
