// Transactional map (0x10xx) and multimap (0x11xx) handlers. Reads see the committed entries with the
// transaction's own writes laid over them; commit replays the writes in their order through the stores, so
// entry events go out then, as for any change. Key locks of other owners are not waited for here.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/Scheduler.h"
#include "member/service/MapPredicate.h"
#include "member/service/MapStore.h"
#include "member/service/MultiMapStore.h"
#include "member/service/ObjectReader.h"
#include "member/service/TxnCollectionsService.h"
#include "member/service/TxnSupport.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {

namespace {
constexpr int32_t kQueryException = 42;

using Workspaces = std::shared_ptr<TxnWorkspaces>;

// The frame builders prepare an answer without sending it: a body makes its frame under the
// workspaces' lock and the handler sends it afterwards. Each frame carries the request's
// correlation id, by which the client matches the answer to its call.
Frame boolFrame(RequestContext& ctx, bool b) {
  codec::BoolResponse r;
  r.response = b;
  return Frame::of(r, ctx.correlationId());
}
Frame intFrame(RequestContext& ctx, int32_t n) {
  codec::IntResponse r;
  r.response = n;
  return Frame::of(r, ctx.correlationId());
}
// An empty optional becomes a null answer, which is how a missing key is reported.
Frame dataFrame(RequestContext& ctx, std::optional<Bytes> v) {
  codec::NullableDataResponse r;
  r.response = std::move(v);
  return Frame::of(r, ctx.correlationId());
}
Frame listFrame(RequestContext& ctx, std::vector<Bytes> items) {
  codec::DataListResponse r;
  r.response = std::move(items);
  return Frame::of(r, ctx.correlationId());
}
Frame voidFrame(RequestContext& ctx) { return Frame::of(codec::VoidResponse(), ctx.correlationId()); }

// ---- Maps ----

// At commit: the map's writes, in order. A key that another owner locked meanwhile is written anyway (a
// put) or left alone with a note (a remove): the member takes no key locks for transactions.
std::function<void()> applyMap(const Workspaces& ws, const TxnScope& scope, const std::string& name,
                               RequestContext& ctx) {
  // The step runs at commit, when this request may be long over, so it captures the cluster's
  // address and copies, not the request context.
  TestCluster* cluster = &ctx.cluster();
  // Client and creating thread together name the lock owner, so locks that this thread of the
  // client took itself do not count as another owner's.
  LockOwner owner{ctx.clientUuid(), scope.creatorThread};
  std::string id = scope.transactionId;
  return commitStep(ws, id, &TxnWorkspace::maps, name, [id, name, cluster, owner](TxnMapView& view) {
    MapStore& maps = cluster->maps();
    for (const TxnMapView::Op& op : view.ops) {
      if (op.put) {
        // The ordinary put goes first because it carries the owner and the time to live. Only when
        // it reports kLocked does putAll, which is given no owner, write the value.
        if (maps.put(name, op.key, op.value, op.ttlMs, owner).status == MapStore::Status::kLocked) {
          maps.putAll(name, {{op.key, op.value}});
        } else if (op.ttlMs > 0) {
          // Copied because the scheduled task runs after this step has ended and must not refer to
          // the view's operation.
          Bytes key = op.key;
          // Runs one millisecond past the time to live, so the entry is already due when it is
          // looked at: 500 ms gives a task after 501. The time counts from the commit, not from
          // the put request.
          cluster->scheduler().schedule(std::chrono::milliseconds(op.ttlMs + 1),
                                        [cluster, name, key] { cluster->maps().expireDue(name, key); });
        }
      } else if (maps.remove(name, op.key, owner).status == MapStore::Status::kLocked) {
        cluster->diagnostics().note("transaction " + id + ": a removed key of map " + name +
                                    " is locked by another owner and stays");
      }
    }
  });
}

// The value the transaction sees under `key`.
std::optional<Bytes> current(RequestContext& ctx, const std::string& name, const TxnMapView& v,
                             const Bytes& key) {
  // An entry found here may hold no value, which marks a key the transaction removed. It is
  // returned as it is, so the store's old value does not show through.
  auto it = v.changed.find(key);
  if (it != v.changed.end()) return it->second;
  return ctx.cluster().maps().get(name, key);
}

// `changed` keeps only the latest value per key, for reads, while `ops` keeps each write, for the
// commit. Two puts on one key leave one entry and two operations, and both are replayed.
void putInView(TxnMapView& v, const Bytes& key, const Bytes& value, int64_t ttlMs) {
  v.changed[key] = value;
  v.ops.push_back(TxnMapView::Op{true, key, value, ttlMs});
}

void removeInView(TxnMapView& v, const Bytes& key) {
  // Stored as an empty optional and not erased, because a key missing from `changed` is read from
  // the store.
  v.changed[key] = std::nullopt;
  // A remove needs only its key; the empty value and the 0 fill the fields that just a put uses.
  v.ops.push_back(TxnMapView::Op{false, key, Bytes(), 0});
}

// The entries the transaction sees that match the predicate blob (an empty or null blob matches all).
// Throws QueryError.
std::vector<std::pair<Bytes, Bytes>> matching(RequestContext& ctx, const std::string& name,
                                              const TxnMapView& v, const Bytes* predicateBlob) {
  // Works on a fresh copy of the stored entries with the view laid over it, so a predicate also
  // matches values that only this transaction has written and skips the keys it removed.
  std::vector<std::pair<Bytes, Bytes>> all = v.merged(ctx.cluster().maps().entries(name));
  // The order of the tests matters: the pointer is checked before it is followed, and the length
  // before the type is read from the blob.
  if (predicateBlob == nullptr || predicateBlob->empty() || blobType(*predicateBlob) == 0) return all;
  PredicatePtr predicate = readPredicateBlob(*predicateBlob);
  // Refused by an exception, like an unreadable predicate; mapHandler turns both into an error
  // reply.
  if (predicate->classId == kPaging) throw QueryError("a paging predicate in a plain query");
  std::vector<std::pair<Bytes, Bytes>> out;
  for (auto& e : all) {
    // Key and value are decoded just for the test, while the result carries the original bytes.
    // Moving out of `all` is fine because it is dropped on return.
    if (matches(*predicate, decodeBlob(e.first), decodeBlob(e.second))) out.push_back(std::move(e));
  }
  return out;
}

// A handler of a map request: admits it into its transaction, then runs `body` on the transaction's view
// of the map under the workspaces' lock; the frame `body` returns is sent after the lock is let go.
template <typename Request, typename Body>
Handler mapHandler(const Workspaces& ws, Body body) {
  return [ws, body](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    TxnScope scope;
    if (!admit(ctx, m.transactionId, &scope)) return;
    // Declared outside the locked block so that it survives the block and can be sent with the
    // lock gone.
    Frame reply;
    {
      auto lock = ws->lock();
      TxnMapView* v = touch(ctx, *ws, scope, &TxnWorkspace::maps, m.name, applyMap(ws, scope, m.name, ctx));
      // The request has been answered by then, so no frame is sent.
      if (v == nullptr) return;
      try {
        reply = body(ctx, m, *v);
      } catch (const QueryError& e) {
        // The catch still lies inside the locked block, so the lock is let go by hand before the
        // error is sent, as it is for an ordinary reply.
        lock.unlock();
        ctx.replyError(kQueryException, e.what());
        // Without this the empty frame below would go out as a second answer.
        return;
      }
    }
    ctx.replyFrame(std::move(reply));
  };
}

// Takes the entries by value so the keys can be moved out instead of copied. The order of the
// entries is kept, as it is in valuesOf.
std::vector<Bytes> keysOf(std::vector<std::pair<Bytes, Bytes>> entries) {
  std::vector<Bytes> out;
  for (auto& e : entries) out.push_back(std::move(e.first));
  return out;
}

std::vector<Bytes> valuesOf(std::vector<std::pair<Bytes, Bytes>> entries) {
  std::vector<Bytes> out;
  for (auto& e : entries) out.push_back(std::move(e.second));
  return out;
}

void installMaps(Dispatcher& d, const Workspaces& ws) {
  d.add(codec::TransactionalMapContainsKeyRequest::kType,
        mapHandler<codec::TransactionalMapContainsKeyRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapContainsKeyRequest& m, TxnMapView& v) {
              // A key the transaction removed counts as absent even while the store still holds
              // it.
              return boolFrame(c, current(c, m.name, v, m.key).has_value());
            }));
  d.add(codec::TransactionalMapGetRequest::kType,
        mapHandler<codec::TransactionalMapGetRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapGetRequest& m, TxnMapView& v) {
              return dataFrame(c, current(c, m.name, v, m.key));
            }));
  d.add(codec::TransactionalMapGetForUpdateRequest::kType,
        mapHandler<codec::TransactionalMapGetForUpdateRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapGetForUpdateRequest& m, TxnMapView& v) {
              // Answers like a plain get and locks nothing, so another client can still change the
              // key before the commit.
              return dataFrame(c, current(c, m.name, v, m.key));
            }));
  d.add(codec::TransactionalMapSizeRequest::kType,
        mapHandler<codec::TransactionalMapSizeRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapSizeRequest& m, TxnMapView& v) {
              // Merges all entries in order to count them, since an own put may add a key or
              // overwrite a stored one. With a and b stored, a removed and c and d put, the answer
              // is 3.
              return intFrame(c, static_cast<int32_t>(matching(c, m.name, v, nullptr).size()));
            }));
  d.add(codec::TransactionalMapIsEmptyRequest::kType,
        mapHandler<codec::TransactionalMapIsEmptyRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapIsEmptyRequest& m, TxnMapView& v) {
              return boolFrame(c, matching(c, m.name, v, nullptr).empty());
            }));
  d.add(codec::TransactionalMapPutRequest::kType,
        mapHandler<codec::TransactionalMapPutRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapPutRequest& m, TxnMapView& v) {
              // Read before the write is recorded; afterwards the lookup would find the new value.
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              // Of the map writes only this one carries a time to live from the request; the
              // others record 0, for which the commit schedules no expiry.
              putInView(v, m.key, m.value, m.ttl);
              return dataFrame(c, std::move(old));
            }));
  d.add(codec::TransactionalMapSetRequest::kType,
        mapHandler<codec::TransactionalMapSetRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapSetRequest& m, TxnMapView& v) {
              // The old value is neither looked up nor returned, which is the difference from a
              // put.
              putInView(v, m.key, m.value, 0);
              return voidFrame(c);
            }));
  d.add(codec::TransactionalMapPutIfAbsentRequest::kType,
        mapHandler<codec::TransactionalMapPutIfAbsentRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapPutIfAbsentRequest& m, TxnMapView& v) {
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              // A key that this transaction removed counts as absent and can be put again. A null
              // answer tells the client that its value was taken; otherwise the answer is the
              // value that stays.
              if (!old) putInView(v, m.key, m.value, 0);
              return dataFrame(c, std::move(old));
            }));
  d.add(codec::TransactionalMapReplaceRequest::kType,
        mapHandler<codec::TransactionalMapReplaceRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapReplaceRequest& m, TxnMapView& v) {
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              // Writes only over a value the transaction sees, so a null answer means that nothing
              // was recorded.
              if (old) putInView(v, m.key, m.value, 0);
              return dataFrame(c, std::move(old));
            }));
  d.add(codec::TransactionalMapReplaceIfSameRequest::kType,
        mapHandler<codec::TransactionalMapReplaceIfSameRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapReplaceIfSameRequest& m, TxnMapView& v) {
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              // Compares the serialized bytes, not decoded values. An absent key is never the
              // same, not even as an empty blob.
              bool same = old && *old == m.oldValue;
              if (same) putInView(v, m.key, m.newValue, 0);
              return boolFrame(c, same);
            }));
  d.add(codec::TransactionalMapRemoveRequest::kType,
        mapHandler<codec::TransactionalMapRemoveRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapRemoveRequest& m, TxnMapView& v) {
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              // Nothing is recorded for a key the transaction does not see, so the commit leaves
              // it alone even if another client adds it in between.
              if (old) removeInView(v, m.key);
              return dataFrame(c, std::move(old));
            }));
  d.add(codec::TransactionalMapDeleteRequest::kType,
        mapHandler<codec::TransactionalMapDeleteRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapDeleteRequest& m, TxnMapView& v) {
              // Same rule as remove, but the client is not told whether there was a value.
              if (current(c, m.name, v, m.key)) removeInView(v, m.key);
              return voidFrame(c);
            }));
  d.add(codec::TransactionalMapRemoveIfSameRequest::kType,
        mapHandler<codec::TransactionalMapRemoveIfSameRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapRemoveIfSameRequest& m, TxnMapView& v) {
              std::optional<Bytes> old = current(c, m.name, v, m.key);
              bool same = old && *old == m.value;
              if (same) removeInView(v, m.key);
              return boolFrame(c, same);
            }));
  d.add(codec::TransactionalMapKeySetRequest::kType,
        mapHandler<codec::TransactionalMapKeySetRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapKeySetRequest& m, TxnMapView& v) {
              return listFrame(c, keysOf(matching(c, m.name, v, nullptr)));
            }));
  d.add(codec::TransactionalMapKeySetWithPredicateRequest::kType,
        mapHandler<codec::TransactionalMapKeySetWithPredicateRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapKeySetWithPredicateRequest& m,
                   TxnMapView& v) { return listFrame(c, keysOf(matching(c, m.name, v, &m.predicate))); }));
  d.add(codec::TransactionalMapValuesRequest::kType,
        mapHandler<codec::TransactionalMapValuesRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapValuesRequest& m, TxnMapView& v) {
              // Duplicates stay: two keys with equal values give the value twice.
              return listFrame(c, valuesOf(matching(c, m.name, v, nullptr)));
            }));
  d.add(codec::TransactionalMapValuesWithPredicateRequest::kType,
        mapHandler<codec::TransactionalMapValuesWithPredicateRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMapValuesWithPredicateRequest& m,
                   TxnMapView& v) { return listFrame(c, valuesOf(matching(c, m.name, v, &m.predicate))); }));
}

// ---- Multimaps ----

// At commit: the multimap's changes, in order, through the store (which waits for key locks of other
// owners with the request that first touched the multimap, whose answer is long sent).
std::function<void()> applyMultiMap(const Workspaces& ws, const TxnScope& scope, const std::string& name,
                                    RequestContext& ctx) {
  // The store's methods need a request context at commit time. Sharing ownership keeps this one
  // alive until the step is dropped; a plain reference would dangle once the request is done.
  std::shared_ptr<RequestContext> request = ctx.shared_from_this();
  LockOwner owner{ctx.clientUuid(), scope.creatorThread};
  std::string id = scope.transactionId;
  return commitStep(ws, id, &TxnWorkspace::multiMaps, name, [name, request, owner](TxnMultiMapView& view) {
    MultiMapStore& store = request->cluster().multiMaps();
    // The store hands each result to a callback, where a plain request would be answered. This
    // request had its answer when the change was recorded, so the results are dropped.
    auto ignoreBool = [](RequestContext&, const bool&) {};
    auto ignoreValues = [](RequestContext&, const MultiMapStore::Values&) {};
    // Order matters here: a put of x followed by a remove of the key must end without x, and the
    // reverse must end with it.
    for (const TxnMultiMapView::Op& op : view.ops) {
      switch (op.kind) {
        case TxnMultiMapView::Kind::kPut:
          store.put(*request, name, op.key, op.value, owner, ignoreBool);
          break;
        case TxnMultiMapView::Kind::kRemoveEntry:
          store.removeEntry(*request, name, op.key, op.value, owner, ignoreBool);
          break;
        case TxnMultiMapView::Kind::kRemove:
          store.remove(*request, name, op.key, owner, ignoreValues);
          break;
      }
    }
  });
}

// The values of `key` as the transaction sees them, loaded from the store on first use.
std::vector<Bytes>& valuesOfKey(RequestContext& ctx, const std::string& name, TxnMultiMapView& v,
                                const Bytes& key) {
  // Once loaded, a key is served from the view, so other clients' later changes to it are not
  // seen. Keys not yet used are still read from the store.
  auto it = v.values.find(key);
  if (it != v.values.end()) return it->second;
  // Also caches an empty list for a key with no values. The result refers into the view, so
  // callers can edit it in place, but only while they hold the workspaces' lock.
  return v.values[key] = ctx.cluster().multiMaps().get(name, key);
}

template <typename Request, typename Body>
Handler multiMapHandler(const Workspaces& ws, Body body) {
  // Works like mapHandler, without the QueryError branch, since no multimap body reads a
  // predicate.
  return [ws, body](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    TxnScope scope;
    if (!admit(ctx, m.transactionId, &scope)) return;
    Frame reply;
    {
      auto lock = ws->lock();
      TxnMultiMapView* v =
          touch(ctx, *ws, scope, &TxnWorkspace::multiMaps, m.name, applyMultiMap(ws, scope, m.name, ctx));
      if (v == nullptr) return;
      reply = body(ctx, m, *v);
    }
    ctx.replyFrame(std::move(reply));
  };
}

void installMultiMaps(Dispatcher& d, const Workspaces& ws) {
  using Kind = TxnMultiMapView::Kind;
  d.add(codec::TransactionalMultiMapPutRequest::kType,
        multiMapHandler<codec::TransactionalMultiMapPutRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMultiMapPutRequest& m, TxnMultiMapView& v) {
              std::vector<Bytes>& values = valuesOfKey(c, m.name, v, m.key);
              // A value the key already has is refused and records no operation. With [x] under
              // the key, putting x answers false and putting y answers true and leaves [x, y].
              if (std::find(values.begin(), values.end(), m.value) != values.end())
                return boolFrame(c, false);
              // The reference points into the view, so this alone makes the value visible to the
              // transaction's later reads.
              values.push_back(m.value);
              v.ops.push_back(TxnMultiMapView::Op{Kind::kPut, m.key, m.value});
              return boolFrame(c, true);
            }));
  d.add(codec::TransactionalMultiMapGetRequest::kType,
        multiMapHandler<codec::TransactionalMultiMapGetRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMultiMapGetRequest& m, TxnMultiMapView& v) {
              return listFrame(c, valuesOfKey(c, m.name, v, m.key));
            }));
  d.add(
      codec::TransactionalMultiMapRemoveRequest::kType,
      multiMapHandler<codec::TransactionalMultiMapRemoveRequest>(
          ws, [](RequestContext& c, const codec::TransactionalMultiMapRemoveRequest& m, TxnMultiMapView& v) {
            std::vector<Bytes> removed;
            // The swap takes the values for the answer and leaves an empty list under the key.
            // That entry must stay, because a key missing from the view would be loaded from the
            // store again.
            removed.swap(valuesOfKey(c, m.name, v, m.key));
            // A key with no visible values records nothing. The remove covers the whole key, so
            // its value field is left empty.
            if (!removed.empty()) v.ops.push_back(TxnMultiMapView::Op{Kind::kRemove, m.key, Bytes()});
            return listFrame(c, std::move(removed));
          }));
  d.add(codec::TransactionalMultiMapRemoveEntryRequest::kType,
        multiMapHandler<codec::TransactionalMultiMapRemoveEntryRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMultiMapRemoveEntryRequest& m,
                   TxnMultiMapView& v) {
              std::vector<Bytes>& values = valuesOfKey(c, m.name, v, m.key);
              auto it = std::find(values.begin(), values.end(), m.value);
              // Checked before the erase, since erasing at the end iterator is undefined. The
              // commit then has nothing to do for this value.
              if (it == values.end()) return boolFrame(c, false);
              values.erase(it);
              v.ops.push_back(TxnMultiMapView::Op{Kind::kRemoveEntry, m.key, m.value});
              return boolFrame(c, true);
            }));
  d.add(codec::TransactionalMultiMapValueCountRequest::kType,
        multiMapHandler<codec::TransactionalMultiMapValueCountRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMultiMapValueCountRequest& m,
                   TxnMultiMapView& v) {
              // Counting loads the key into the view like a read, which fixes its values for the
              // rest of the transaction.
              return intFrame(c, static_cast<int32_t>(valuesOfKey(c, m.name, v, m.key).size()));
            }));
  d.add(codec::TransactionalMultiMapSizeRequest::kType,
        multiMapHandler<codec::TransactionalMultiMapSizeRequest>(
            ws, [](RequestContext& c, const codec::TransactionalMultiMapSizeRequest& m, TxnMultiMapView& v) {
              MultiMapStore& store = c.cluster().multiMaps();
              int64_t total = store.size(m.name);
              for (const auto& k : v.values) {
                // Replaces the stored count of each loaded key by the count the transaction sees.
                // With 5 values stored in all, 2 of them under a key where the transaction now
                // sees 3, the total is 5 + 3 - 2 = 6. A key that was only read adds 0 as long as
                // the store has not changed under it.
                total += static_cast<int64_t>(k.second.size()) - store.valueCount(m.name, k.first);
              }
              return intFrame(c, static_cast<int32_t>(total));
            }));
}
}  // namespace

void installTxnMapHandlers(Dispatcher& dispatcher, const std::shared_ptr<TxnWorkspaces>& workspaces) {
  // Both kinds use the same workspaces, so one lock guards a transaction's map and multimap views.
  installMaps(dispatcher, workspaces);
  installMultiMaps(dispatcher, workspaces);
}

}  // namespace testmember
}  // namespace korvane
