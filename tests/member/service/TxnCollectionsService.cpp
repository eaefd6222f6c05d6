// Transactional queue (0x14xx), set (0x12xx) and list (0x13xx) handlers, and the installer of all five
// kinds. A transactional poll reserves the head item for its transaction only: the item stays in the queue
// (other consumers may still take it) until the commit removes the first equal item. Offers, polls and
// peeks with a time-out look again every few milliseconds until it passes.
#include "member/service/TxnCollectionsService.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/service/ItemRegistrations.h"
#include "member/service/ListService.h"
#include "member/service/QueueService.h"
#include "member/service/Replies.h"
#include "member/service/SetStore.h"
#include "member/service/TxnSupport.h"

namespace korvane {
namespace testmember {

namespace {
using Workspaces = std::shared_ptr<TxnWorkspaces>;

// The uuid of the member that handles the request; the commit steps pass it on with their changes.
std::string memberUuidOf(RequestContext& ctx) { return ctx.cluster().uuid(ctx.member()); }

// A set or list handler's answer: the count itself for a request answered with an int, else whether it is
// non-zero.
template <typename Request>
void replyAnswer(RequestContext& ctx, int32_t answer) {
  // The response type is fixed per request type. A size of 3 is answered as the int 3, while an
  // add that returned 1 is answered as true.
  if (Request::kResponseType == codec::IntResponse::kType) {
    replyInt(ctx, answer);
  } else {
    replyBool(ctx, answer != 0);
  }
}

// ---- Queues ----

std::function<void()> applyQueue(const Workspaces& ws, const TxnScope& scope, const std::string& name,
                                 RequestContext& ctx) {
  // The step outlives this request, so it holds the cluster's address and copies of the strings,
  // never a reference to the request context.
  TestCluster* cluster = &ctx.cluster();
  std::string uuid = memberUuidOf(ctx);
  std::string id = scope.transactionId;
  return commitStep(ws, id, &TxnWorkspace::queues, name, [id, name, cluster, uuid](TxnQueueView& view) {
    QueueService& queues = cluster->queues();
    // Removals go first, because the offers were admitted counting the room they free. With a full
    // queue of 10, one poll and one offer, the removal brings it to 9 and the offer fits again;
    // the other way round the offer would find the queue full.
    for (const Bytes& item : view.reserved) {
      // A failed removal or offer only leaves a note. The transaction is already marked committed
      // by then, so the remaining items are still applied.
      if (!queues.remove(name, item, uuid)) {
        cluster->diagnostics().note("transaction " + id + ": a polled item of queue " + name +
                                    " was taken by another consumer before the commit");
      }
    }
    for (const Bytes& item : view.offered) {
      if (!queues.offer(name, item, uuid)) {
        cluster->diagnostics().note("transaction " + id + ": queue " + name + " was full at the commit");
      }
    }
  });
}

// Runs `step` on the transaction's view of the queue under the workspaces' lock; false when the request
// was refused (and answered) instead.
template <typename Step>
bool withQueue(RequestContext& ctx, const Workspaces& ws, const std::string& transactionId,
               const std::string& name, Step step) {
  TxnScope scope;
  // Must come first: it fills the scope that touch and the commit step are built from, and answers
  // the request itself when it refuses.
  if (!admit(ctx, transactionId, &scope)) return false;
  auto lock = ws->lock();
  TxnQueueView* v = touch(ctx, *ws, scope, &TxnWorkspace::queues, name, applyQueue(ws, scope, name, ctx));
  if (v == nullptr) return false;
  // The view may be used only inside the step, while the lock is held. Callers copy what they need
  // out of it and answer after this method has returned.
  step(*v);
  return true;
}

// Answers the head item the transaction sees, taking it when `take`; false (nothing answered) when there
// is none.
bool headAttempt(RequestContext& ctx, const Workspaces& ws, const std::string& transactionId,
                 const std::string& name, bool take) {
  // Filled inside the step and sent after it, so no reply goes out under the workspaces' lock. It
  // stays empty when the transaction sees no item.
  std::optional<Bytes> head;
  bool admitted = withQueue(ctx, ws, transactionId, name, [&](TxnQueueView& v) {
    std::vector<Bytes> stored = ctx.cluster().queues().items(name);
    std::vector<Bytes> visible = v.visible(stored);
    if (visible.empty()) return;
    head = visible.front();
    if (!take) return;
    // Tells a stored head from one of the transaction's own offers; this relies on visible()
    // listing what is left of the stored items ahead of the offers. With 3 stored, 1 reserved and
    // 2 offered, 4 are visible, more than 2, so the head is a stored item. With the only stored
    // item reserved and 2 offered, 2 are visible and the head is an offer.
    if (visible.size() > v.offered.size()) {
      v.reserved.push_back(*head);
    } else {
      // An own offer that is polled again simply vanishes from the view, so the commit neither
      // offers nor removes it.
      v.offered.pop_front();
    }
  });
  // True although no item was found: the refusal has been answered, and false would ask for
  // another attempt and a second answer.
  if (!admitted) return true;
  if (!head) return false;
  replyData(ctx, std::move(head));
  return true;
}

// Shared by poll, take and peek. Each attempt goes through admission again, so a transaction that
// ends while the request waits is refused at the next look; when the time runs out the answer is
// null.
void pollLike(RequestContext& ctx, const Workspaces& ws, const std::string& transactionId,
              const std::string& name, int64_t timeoutMs, bool take) {
  // Later attempts may run after this method has returned, so the lambda holds copies and uses the
  // context handed to it, not ctx.
  retryUntil(
      ctx, timeoutMs,
      [ws, transactionId, name, take](RequestContext& c) {
        return headAttempt(c, ws, transactionId, name, take);
      },
      [](RequestContext& c) { replyData(c, std::nullopt); });
}

void installQueues(Dispatcher& d, const Workspaces& ws) {
  d.add(codec::TransactionalQueueOfferRequest::kType, [ws](RequestContext& ctx) {
    auto m = ctx.decode<codec::TransactionalQueueOfferRequest>();
    retryUntil(
        ctx, m.timeout,
        [ws, m](RequestContext& c) {
          bool added = false;
          bool admitted = withQueue(c, ws, m.transactionId, m.name, [&](TxnQueueView& v) {
            // Room as it will be at commit: reserved items will have left and earlier offers will
            // have arrived. With 1 free place, 2 reserved and 3 offered it is 1 + 2 - 3 = 0, so
            // the offer has to wait. The sum is made in 64 bits so that a remaining capacity near
            // the int32 maximum cannot overflow.
            int64_t room = static_cast<int64_t>(c.cluster().queues().remainingCapacity(m.name)) +
                           static_cast<int64_t>(v.reserved.size()) - static_cast<int64_t>(v.offered.size());
            // Leaves added false, which makes this attempt ask for another; once the time-out has
            // passed the answer is false.
            if (room <= 0) return;
            v.offered.push_back(m.item);
            added = true;
          });
          // A refused request counts as finished, because its error has already been sent.
          if (!admitted) return true;
          if (added) replyBool(c, true);
          return added;
        },
        [](RequestContext& c) { replyBool(c, false); });
  });
  d.add(codec::TransactionalQueuePollRequest::kType, [ws](RequestContext& ctx) {
    auto m = ctx.decode<codec::TransactionalQueuePollRequest>();
    pollLike(ctx, ws, m.transactionId, m.name, m.timeout, true);
  });
  d.add(codec::TransactionalQueueTakeRequest::kType, [ws](RequestContext& ctx) {
    auto m = ctx.decode<codec::TransactionalQueueTakeRequest>();
    pollLike(ctx, ws, m.transactionId, m.name, -1, true);
  });
  d.add(codec::TransactionalQueuePeekRequest::kType, [ws](RequestContext& ctx) {
    auto m = ctx.decode<codec::TransactionalQueuePeekRequest>();
    // With take false the view is left as it is, so a poll that follows can still take the same
    // head.
    pollLike(ctx, ws, m.transactionId, m.name, m.timeout, false);
  });
  d.add(codec::TransactionalQueueSizeRequest::kType, [ws](RequestContext& ctx) {
    auto m = ctx.decode<codec::TransactionalQueueSizeRequest>();
    int32_t size = 0;
    // On false the refusal has been answered, so the handler leaves without sending a size. With 5
    // stored items, 2 of them reserved, and 1 own offer, the size is 4.
    if (!withQueue(ctx, ws, m.transactionId, m.name, [&](TxnQueueView& v) {
          size = static_cast<int32_t>(v.visible(ctx.cluster().queues().items(m.name)).size());
        })) {
      return;
    }
    replyInt(ctx, size);
  });
}

// ---- Sets ----

std::function<void()> applySet(const Workspaces& ws, const TxnScope& scope, const std::string& name,
                               RequestContext& ctx) {
  TestCluster* cluster = &ctx.cluster();
  std::string uuid = memberUuidOf(ctx);
  std::string id = scope.transactionId;
  return commitStep(ws, id, &TxnWorkspace::sets, name, [name, cluster, uuid](TxnSetView& view) {
    SetStore& sets = cluster->sets();
    // The operations are replayed one by one rather than the final state in `present`, so an item
    // added and then removed goes through both steps, with an event for each that takes effect.
    for (const auto& op : view.ops) {
      // The event depends on what the store reports now, not on what the transaction saw: an item
      // that another client added meanwhile brings no second added event.
      if (op.first ? sets.add(name, op.second) : sets.remove(name, op.second)) {
        sets.listeners().fire(name, op.second, uuid, op.first ? kItemAdded : kItemRemoved);
      }
    }
  });
}

// Builds a handler around `body`, which gets the store, the request and the transaction's view and
// returns the answer as a number. The body runs under the workspaces' lock and must not reply
// itself; the answer is sent once the lock is gone.
template <typename Request, typename Body>
Handler setHandler(const Workspaces& ws, Body body) {
  return [ws, body](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    TxnScope scope;
    if (!admit(ctx, m.transactionId, &scope)) return;
    int32_t answer = 0;
    {
      auto lock = ws->lock();
      TxnSetView* v = touch(ctx, *ws, scope, &TxnWorkspace::sets, m.name, applySet(ws, scope, m.name, ctx));
      if (v == nullptr) return;
      answer = body(ctx.cluster().sets(), m, *v);
    }
    replyAnswer<Request>(ctx, answer);
  };
}

// The transaction's own adds and removes win over the store. An item it has not changed is looked
// up afresh each time, so other clients' changes to it show at once.
bool presentInSet(SetStore& store, const std::string& name, const TxnSetView& v, const Bytes& item) {
  auto it = v.present.find(item);
  return it != v.present.end() ? it->second : store.contains(name, item);
}

void installSets(Dispatcher& d, const Workspaces& ws) {
  d.add(codec::TransactionalSetAddRequest::kType,
        setHandler<codec::TransactionalSetAddRequest>(
            ws, [](SetStore& s, const codec::TransactionalSetAddRequest& m, TxnSetView& v) {
              // An item already seen as present records no operation, so the commit does nothing
              // for it.
              if (presentInSet(s, m.name, v, m.item)) return 0;
              v.present[m.item] = true;
              v.ops.emplace_back(true, m.item);
              return 1;
            }));
  d.add(codec::TransactionalSetRemoveRequest::kType,
        setHandler<codec::TransactionalSetRemoveRequest>(
            ws, [](SetStore& s, const codec::TransactionalSetRemoveRequest& m, TxnSetView& v) {
              if (!presentInSet(s, m.name, v, m.item)) return 0;
              // Recorded as false and not erased from the map: without the entry, the lookup would
              // fall through to the store and find the item again.
              v.present[m.item] = false;
              v.ops.emplace_back(false, m.item);
              return 1;
            }));
  d.add(codec::TransactionalSetSizeRequest::kType,
        setHandler<codec::TransactionalSetSizeRequest>(
            ws, [](SetStore& s, const codec::TransactionalSetSizeRequest& m, TxnSetView& v) {
              // Starts from the stored size and corrects it only where the view and the store
              // disagree. With a and b stored, a removed and c added by the transaction, it is 2 -
              // 1 + 1 = 2. An added item that another client has stored meanwhile is already in
              // the count and adds nothing.
              int64_t size = s.size(m.name);
              for (const auto& p : v.present) {
                bool stored = s.contains(m.name, p.first);
                if (p.second && !stored) ++size;
                if (!p.second && stored) --size;
              }
              return static_cast<int>(size);
            }));
}

// ---- Lists ----

std::function<void()> applyList(const Workspaces& ws, const TxnScope& scope, const std::string& name,
                                RequestContext& ctx) {
  TestCluster* cluster = &ctx.cluster();
  std::string uuid = memberUuidOf(ctx);
  std::string id = scope.transactionId;
  return commitStep(ws, id, &TxnWorkspace::lists, name, [name, cluster, uuid](TxnListView& view) {
    ListService& lists = cluster->lists();
    // Replays the operations instead of writing the view's items back, so changes that other
    // clients made to the list since the first touch are kept.
    for (const auto& op : view.ops) {
      if (op.first) {
        lists.add(name, op.second, uuid);
      } else {
        lists.remove(name, op.second, uuid);
      }
    }
  });
}

// Like setHandler, but the body gets no store: it works on the copy of the list held in the view.
template <typename Request, typename Body>
Handler listHandler(const Workspaces& ws, Body body) {
  return [ws, body](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    TxnScope scope;
    if (!admit(ctx, m.transactionId, &scope)) return;
    int32_t answer = 0;
    {
      auto lock = ws->lock();
      bool created = false;
      TxnListView* v =
          touch(ctx, *ws, scope, &TxnWorkspace::lists, m.name, applyList(ws, scope, m.name, ctx), &created);
      if (v == nullptr) return;
      // The list as it stood when the transaction first touched it.
      if (created) v->items = ctx.cluster().lists().items(m.name);
      answer = body(m, *v);
    }
    replyAnswer<Request>(ctx, answer);
  };
}

void installLists(Dispatcher& d, const Workspaces& ws) {
  d.add(codec::TransactionalListAddRequest::kType,
        listHandler<codec::TransactionalListAddRequest>(
            ws, [](const codec::TransactionalListAddRequest& m, TxnListView& v) {
              v.items.push_back(m.item);
              v.ops.emplace_back(true, m.item);
              return 1;
            }));
  d.add(codec::TransactionalListRemoveRequest::kType,
        listHandler<codec::TransactionalListRemoveRequest>(
            ws, [](const codec::TransactionalListRemoveRequest& m, TxnListView& v) {
              // Only the first equal item goes, so removing a from [a, b, a] leaves [b, a] and
              // records one operation.
              auto it = std::find(v.items.begin(), v.items.end(), m.item);
              if (it == v.items.end()) return 0;
              v.items.erase(it);
              v.ops.emplace_back(false, m.item);
              return 1;
            }));
  d.add(codec::TransactionalListSizeRequest::kType,
        listHandler<codec::TransactionalListSizeRequest>(
            ws, [](const codec::TransactionalListSizeRequest&, TxnListView& v) {
              return static_cast<int>(v.items.size());
            }));
}
}  // namespace

void installTxnCollectionHandlers(Dispatcher& dispatcher, const std::shared_ptr<TxnWorkspaces>& workspaces) {
  installQueues(dispatcher, workspaces);
  installSets(dispatcher, workspaces);
  installLists(dispatcher, workspaces);
}

void installTxnCollectionsService(Dispatcher& dispatcher) {
  // One set of workspaces serves both halves, so a transaction's maps and queues share it along
  // with its lock. The handlers hold shared pointers, which keep it alive after this method
  // returns.
  auto workspaces = std::make_shared<TxnWorkspaces>();
  installTxnMapHandlers(dispatcher, workspaces);
  installTxnCollectionHandlers(dispatcher, workspaces);
}

}  // namespace testmember
}  // namespace korvane
