// The plain answers the member's handlers send.
#include "member/service/Replies.h"

#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/RequestContext.h"
#include "member/server/TestCluster.h"
#include "member/service/ItemRegistrations.h"

namespace korvane {
namespace testmember {

// Wraps one value in its response message and sends it through the request's context; the two
// register functions first file a listener for the request's connection and then answer with its
// id.
void replyVoid(RequestContext& ctx) { ctx.reply(codec::VoidResponse()); }

void replyBool(RequestContext& ctx, bool b) {
  codec::BoolResponse r;
  r.response = b;
  ctx.reply(r);
}

void replyInt(RequestContext& ctx, int32_t v) {
  codec::IntResponse r;
  r.response = v;
  ctx.reply(r);
}

void replyLong(RequestContext& ctx, int64_t v) {
  codec::LongResponse r;
  r.response = v;
  ctx.reply(r);
}

void replyString(RequestContext& ctx, std::string s) {
  codec::StringResponse r;
  r.response = std::move(s);
  ctx.reply(r);
}

// An empty optional is passed on as it is, which is how a poll or peek without an item is
// answered.
void replyData(RequestContext& ctx, std::optional<Bytes> item) {
  codec::NullableDataResponse r;
  r.response = std::move(item);
  ctx.reply(r);
}

void replyDataList(RequestContext& ctx, std::vector<Bytes> items) {
  codec::DataListResponse r;
  r.response = std::move(items);
  ctx.reply(r);
}

void replyEntries(RequestContext& ctx, std::vector<std::pair<Bytes, Bytes>> entries) {
  codec::EntryListResponse r;
  r.response = std::move(entries);
  ctx.reply(r);
}

void registerItemListener(RequestContext& ctx, ItemRegistrations& registrations, const std::string& object,
                          bool includeValue) {
  std::string id = ctx.cluster().newUuid();
  // Filed before the reply, so the registration is in place by the time the client learns its id.
  // The request's correlation id is stored with it.
  registrations.add(object, ctx.connectionPtr(), ctx.correlationId(), includeValue, id);
  replyString(ctx, std::move(id));
}

// Overwrites the id, connection, correlation id and member uuid, whatever the caller put there.
void registerEntryListener(RequestContext& ctx, MapEventRegistry& registry,
                           MapEventRegistry::Registration registration) {
  registration.id = ctx.cluster().newUuid();
  registration.connection = ctx.connectionPtr();
  registration.correlationId = ctx.correlationId();
  registration.memberUuid = ctx.cluster().uuid(ctx.member());
  // Copied first, because the registration is moved into the registry on the next line.
  std::string id = registration.id;
  registry.add(std::move(registration));
  replyString(ctx, std::move(id));
}

}  // namespace testmember
}  // namespace korvane
