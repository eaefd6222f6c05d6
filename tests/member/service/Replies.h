// The plain answers the member's handlers send (one response message holding one value), and the listener
// registrations that answer with their new id.
#ifndef KORVANE_TESTMEMBER_SERVICE_REPLIES_H_
#define KORVANE_TESTMEMBER_SERVICE_REPLIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/service/MapEventRegistry.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class ItemRegistrations;
class RequestContext;

void replyVoid(RequestContext& ctx);
void replyBool(RequestContext& ctx, bool b);
void replyInt(RequestContext& ctx, int32_t v);
void replyLong(RequestContext& ctx, int64_t v);
void replyString(RequestContext& ctx, std::string s);
// A nullable blob (NullableDataResponse).
void replyData(RequestContext& ctx, std::optional<Bytes> item);
void replyDataList(RequestContext& ctx, std::vector<Bytes> items);
// Key/value blob pairs (EntryListResponse).
void replyEntries(RequestContext& ctx, std::vector<std::pair<Bytes, Bytes>> entries);

// Files an item-listener registration of the request's connection under a new id and answers that id.
void registerItemListener(RequestContext& ctx, ItemRegistrations& registrations, const std::string& object,
                          bool includeValue);
// Completes `registration` (its what-to-match fields set) as one of the request's connection under a new id,
// files it and answers that id.
void registerEntryListener(RequestContext& ctx, MapEventRegistry& registry,
                           MapEventRegistry::Registration registration);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_REPLIES_H_
