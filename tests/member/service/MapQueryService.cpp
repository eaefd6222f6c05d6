// Map-wide, query, bulk, interceptor and entry-listener handlers. Predicates are evaluated here on decoded
// entries; a predicate the member cannot read is answered with error 42.
#include "member/service/MapQueryService.h"

#include <string>
#include <utility>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/TestCluster.h"
#include "member/service/MapPredicate.h"
#include "member/service/MapStore.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

namespace {
// Answers the requests that span a whole map or many keys: queries, bulk reads and writes,
// interceptors and entry listeners. Each handler decodes its request, calls the MapStore reached
// through the request context and sends the reply. Predicate requests share one path:
// predicateHandler reads the predicate, query() decodes and filters the entries, pagingAnswer()
// orders and cuts them for paging requests, and an answer function picks keys, values or pairs.
// The handlers hold no map state of their own.
constexpr int32_t kQueryException = 42;

MapStore& store(RequestContext& ctx) { return ctx.cluster().maps(); }

// The map's entries that match, decoded.
std::vector<QueryEntry> query(RequestContext& ctx, const std::string& map, const MemberPredicate* predicate) {
  // The blobs are moved out below, which relies on entries() handing back a list of its own and
  // not the store's data.
  std::vector<QueryEntry> out;
  for (auto& e : store(ctx).entries(map)) {
    // Key and value are decoded even without a predicate, because pagingAnswer() orders by the
    // decoded forms. Decoding has to come before the moves, which empty the blobs.
    QueryEntry q;
    q.key = decodeBlob(e.first);
    q.value = decodeBlob(e.second);
    if (predicate != nullptr && !matches(*predicate, q.key, q.value)) continue;
    q.keyBlob = std::move(e.first);
    q.valueBlob = std::move(e.second);
    out.push_back(std::move(q));
  }
  return out;
}

// Answers a predicate request: `answer` gets the matching entries; a QueryError becomes error 42.
template <typename Request, typename Answer>
Handler predicateHandler(bool paging, Answer answer) {
  // The handler outlives this call, so both parameters are captured by value.
  return [paging, answer](RequestContext& ctx) {
    auto m = ctx.decode<Request>();
    // QueryErrors from reading, matching and paging all end up in the catch. The answer is sent
    // last, so an error in those steps is reported before any reply has gone out.
    try {
      PredicatePtr predicate = readPredicateBlob(m.predicate);
      // Refuses a mismatch in both directions. A kEqual predicate in a paging request gives true
      // != false, and a kPaging one in a plain request gives false != true; both throw.
      if (paging != (predicate->classId == kPaging)) {
        throw QueryError(paging ? "a paging query without a paging predicate"
                                : "a paging predicate in a plain query");
      }
      // A paging request fetches the whole map unfiltered, since pagingAnswer() applies the inner
      // predicate itself.
      std::vector<QueryEntry> entries = query(ctx, m.name, paging ? nullptr : predicate.get());
      if (paging) entries = pagingAnswer(*predicate, std::move(entries));
      answer(ctx, std::move(entries));
    } catch (const QueryError& e) {
      ctx.replyError(kQueryException, e.what());
    }
  };
}

// Sends the stored key blobs in the order of the entries, which for a paging request is the page
// order. The decoded forms are dropped, not encoded again.
void answerKeys(RequestContext& ctx, std::vector<QueryEntry> entries) {
  std::vector<Bytes> keys;
  for (QueryEntry& e : entries) keys.push_back(std::move(e.keyBlob));
  replyDataList(ctx, std::move(keys));
}

void answerValues(RequestContext& ctx, std::vector<QueryEntry> entries) {
  std::vector<Bytes> values;
  for (QueryEntry& e : entries) values.push_back(std::move(e.valueBlob));
  replyDataList(ctx, std::move(values));
}

void answerEntries(RequestContext& ctx, std::vector<QueryEntry> entries) {
  MapStore::Entries out;
  for (QueryEntry& e : entries) out.emplace_back(std::move(e.keyBlob), std::move(e.valueBlob));
  replyEntries(ctx, std::move(out));
}

// A bulk request carries one partition's keys: the partition it was sent to.
void checkPartition(RequestContext& ctx, const Bytes& key) {
  // A negative partition id means the request is not bound to a partition, so there is nothing to
  // compare.
  const int32_t framePartition = ctx.request().partitionId;
  if (framePartition < 0) return;
  const int32_t keyPartition = ctx.cluster().partitionIdOf(key);
  // A mismatch is only recorded in the diagnostics. The caller carries on and still serves the
  // key.
  if (keyPartition != framePartition) {
    ctx.cluster().diagnostics().error("bulk map request for partition " + std::to_string(framePartition) +
                                      " carries a key of partition " + std::to_string(keyPartition));
  }
}

// Kinds that do not use the key or the predicate pass an empty blob or null for it. The handlers
// send nothing after this call, so the reply is left to registerEntryListener.
void addRegistration(RequestContext& ctx, const std::string& map, MapEventRegistry::Kind kind, Bytes key,
                     PredicatePtr predicate, bool includeValue, int32_t flags) {
  MapEventRegistry::Registration r;
  r.map = map;
  r.kind = kind;
  r.key = std::move(key);
  r.predicate = std::move(predicate);
  r.includeValue = includeValue;
  r.flags = flags;
  registerEntryListener(ctx, store(ctx).events(), std::move(r));
}
}  // namespace

void installMapQueryService(Dispatcher& d) {
  d.add(codec::MapContainsValueRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapContainsValueRequest>();
    replyBool(ctx, store(ctx).containsValue(m.name, m.value));
  });
  d.add(codec::MapFlushRequest::kType, [](RequestContext& ctx) {
    ctx.decode<codec::MapFlushRequest>();
    replyVoid(ctx);
  });
  // No index is built. Queries here walk all entries, so the request changes no result.
  d.add(codec::MapAddIndexRequest::kType, [](RequestContext& ctx) {
    ctx.decode<codec::MapAddIndexRequest>();
    replyVoid(ctx);
  });
  d.add(codec::MapAddInterceptorRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapAddInterceptorRequest>();
    codec::StringResponse r;
    // The same id goes to the store and to the client, which names it again in the remove request.
    r.response = ctx.cluster().newUuid();
    store(ctx).addInterceptor(m.name, r.response, m.interceptor);
    ctx.reply(r);
  });
  d.add(codec::MapRemoveInterceptorRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapRemoveInterceptorRequest>();
    replyBool(ctx, store(ctx).removeInterceptor(m.name, m.interceptorId));
  });
  d.add(codec::MapEvictAllRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapEvictAllRequest>();
    store(ctx).evictAll(m.name);
    replyVoid(ctx);
  });
  d.add(codec::MapClearRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapClearRequest>();
    store(ctx).clearMap(m.name);
    replyVoid(ctx);
  });
  d.add(codec::MapSizeRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapSizeRequest>();
    replyInt(ctx, static_cast<int32_t>(store(ctx).size(m.name)));
  });
  d.add(codec::MapIsEmptyRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapIsEmptyRequest>();
    replyBool(ctx, store(ctx).size(m.name) == 0);
  });
  d.add(codec::MapKeySetRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapKeySetRequest>();
    answerKeys(ctx, query(ctx, m.name, nullptr));
  });
  d.add(codec::MapValuesRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapValuesRequest>();
    answerValues(ctx, query(ctx, m.name, nullptr));
  });
  d.add(codec::MapEntrySetRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapEntrySetRequest>();
    // Without a predicate the pairs can go straight from the store to the reply, skipping the
    // decoding that query() does.
    replyEntries(ctx, store(ctx).entries(m.name));
  });
  d.add(codec::MapKeySetWithPredicateRequest::kType,
        predicateHandler<codec::MapKeySetWithPredicateRequest>(false, answerKeys));
  d.add(codec::MapValuesWithPredicateRequest::kType,
        predicateHandler<codec::MapValuesWithPredicateRequest>(false, answerValues));
  d.add(codec::MapEntriesWithPredicateRequest::kType,
        predicateHandler<codec::MapEntriesWithPredicateRequest>(false, answerEntries));
  d.add(codec::MapKeySetWithPagingPredicateRequest::kType,
        predicateHandler<codec::MapKeySetWithPagingPredicateRequest>(true, answerKeys));
  // A page of values is sent as pairs, keys included, while the plain values request above sends
  // values only. Passing answerValues here would change the shape of the reply.
  d.add(codec::MapValuesWithPagingPredicateRequest::kType,
        predicateHandler<codec::MapValuesWithPagingPredicateRequest>(true, answerEntries));
  d.add(codec::MapEntriesWithPagingPredicateRequest::kType,
        predicateHandler<codec::MapEntriesWithPagingPredicateRequest>(true, answerEntries));
  d.add(codec::MapGetAllRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapGetAllRequest>();
    // Every key is checked, so one request can record several mismatches.
    for (const Bytes& key : m.keys) checkPartition(ctx, key);
    replyEntries(ctx, store(ctx).getAll(m.name, m.keys));
  });
  d.add(codec::MapPutAllRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapPutAllRequest>();
    for (const auto& e : m.entries) checkPartition(ctx, e.first);
    store(ctx).putAll(m.name, m.entries);
    replyVoid(ctx);
  });
  d.add(codec::MapAddEntryListenerRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapAddEntryListenerRequest>();
    // A listener for the whole map needs neither key nor predicate.
    addRegistration(ctx, m.name, MapEventRegistry::Kind::kAll, Bytes(), nullptr, m.includeValue,
                    m.listenerFlags);
  });
  d.add(codec::MapAddEntryListenerToKeyRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapAddEntryListenerToKeyRequest>();
    addRegistration(ctx, m.name, MapEventRegistry::Kind::kKey, m.key, nullptr, m.includeValue,
                    m.listenerFlags);
  });
  d.add(codec::MapAddEntryListenerWithPredicateRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapAddEntryListenerWithPredicateRequest>();
    PredicatePtr predicate;
    // The predicate is read before anything is registered, so an unreadable one leaves no listener
    // behind. Without the return, the request would go on to register with a null predicate after
    // its error reply.
    try {
      predicate = readPredicateBlob(m.predicate);
    } catch (const QueryError& e) {
      ctx.replyError(kQueryException, e.what());
      return;
    }
    addRegistration(ctx, m.name, MapEventRegistry::Kind::kPredicate, Bytes(), predicate, m.includeValue,
                    m.listenerFlags);
  });
  d.add(codec::MapRemoveEntryListenerRequest::kType, [](RequestContext& ctx) {
    auto m = ctx.decode<codec::MapRemoveEntryListenerRequest>();
    replyBool(ctx, store(ctx).events().remove(m.registrationId));
  });
}

}  // namespace testmember
}  // namespace korvane
