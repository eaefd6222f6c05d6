// Set handlers. A change first sends one item event per added or removed item to the set's registrations
// (clear and the bulk removals fire "removed" for each item), then answers: so the events of one change are
// on their way before the client can make the next.
#include "member/service/SetService.h"

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"
#include "member/service/SetStore.h"

namespace korvane {
namespace testmember {

namespace {
// Each handler decodes its request, makes one call on the cluster's SetStore or its registrations,
// and builds the answer from what came back. Handlers that change a set work from the items the
// store returns, which are the ones really added or removed, and pass them to this function as
// events. An empty list returns before the uuid lookup, so a change that altered nothing sends no
// event. The uuid is that of the member serving the request and is looked up once for the whole
// batch.
void fire(RequestContext& ctx, const std::string& set, const std::vector<Bytes>& items, int32_t eventType) {
  if (items.empty()) return;
  std::string uuid = ctx.cluster().uuid(ctx.member());
  for (const Bytes& i : items) ctx.cluster().sets().listeners().fire(set, i, uuid, eventType);
}

void size(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetSizeRequest>();
  replyInt(ctx, ctx.cluster().sets().size(m.name));
}

void contains(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetContainsRequest>();
  replyBool(ctx, ctx.cluster().sets().contains(m.name, m.value));
}

// True for an empty value list, even when the set does not exist.
void containsAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetContainsAllRequest>();
  replyBool(ctx, ctx.cluster().sets().containsAll(m.name, m.values));
}

// Goes by the size, so a set that was never made counts as empty.
void isEmpty(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetIsEmptyRequest>();
  replyBool(ctx, ctx.cluster().sets().size(m.name) == 0);
}

void add(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetAddRequest>();
  bool added = ctx.cluster().sets().add(m.name, m.value);
  if (added) fire(ctx, m.name, {m.value}, kItemAdded);
  replyBool(ctx, added);
}

void remove(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetRemoveRequest>();
  bool removed = ctx.cluster().sets().remove(m.name, m.value);
  if (removed) fire(ctx, m.name, {m.value}, kItemRemoved);
  replyBool(ctx, removed);
}

// With [a] stored and [a, b, b] sent, the store returns [b]: one event goes out and the answer is
// true. Sending [a] alone gives no event and false.
void addAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetAddAllRequest>();
  std::vector<Bytes> added = ctx.cluster().sets().addAll(m.name, m.values);
  fire(ctx, m.name, added, kItemAdded);
  replyBool(ctx, !added.empty());
}

void removeAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetCompareAndRemoveAllRequest>();
  std::vector<Bytes> removed = ctx.cluster().sets().removeAll(m.name, m.values);
  fire(ctx, m.name, removed, kItemRemoved);
  replyBool(ctx, !removed.empty());
}

// Fires "removed" for the items missing from the request's values. An empty value list therefore
// empties the set, and the answer is true if it held anything.
void retainAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetCompareAndRetainAllRequest>();
  std::vector<Bytes> removed = ctx.cluster().sets().retainAll(m.name, m.values);
  fire(ctx, m.name, removed, kItemRemoved);
  replyBool(ctx, !removed.empty());
}

// The answer carries no value, so only the events tell whether the set held items.
void clear(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetClearRequest>();
  std::vector<Bytes> removed = ctx.cluster().sets().clear(m.name);
  fire(ctx, m.name, removed, kItemRemoved);
  replyVoid(ctx);
}

void getAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetGetAllRequest>();
  replyDataList(ctx, ctx.cluster().sets().getAll(m.name));
}

// Uses the same registrations that fire() sends through, filed under the set's name.
void addListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetAddListenerRequest>();
  registerItemListener(ctx, ctx.cluster().sets().listeners(), m.name, m.includeValue);
}

void removeListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::SetRemoveListenerRequest>();
  replyBool(ctx, ctx.cluster().sets().listeners().remove(m.name, m.registrationId));
}
}  // namespace

// The handlers are plain functions without state of their own; they reach the shared store through
// the request's context, so nothing is captured here.
void installSetService(Dispatcher& d) {
  d.add(codec::SetSizeRequest::kType, size);
  d.add(codec::SetContainsRequest::kType, contains);
  d.add(codec::SetContainsAllRequest::kType, containsAll);
  d.add(codec::SetAddRequest::kType, add);
  d.add(codec::SetRemoveRequest::kType, remove);
  d.add(codec::SetAddAllRequest::kType, addAll);
  d.add(codec::SetCompareAndRemoveAllRequest::kType, removeAll);
  d.add(codec::SetCompareAndRetainAllRequest::kType, retainAll);
  d.add(codec::SetClearRequest::kType, clear);
  d.add(codec::SetGetAllRequest::kType, getAll);
  d.add(codec::SetAddListenerRequest::kType, addListener);
  d.add(codec::SetRemoveListenerRequest::kType, removeListener);
  d.add(codec::SetIsEmptyRequest::kType, isEmpty);
}

}  // namespace testmember
}  // namespace korvane
