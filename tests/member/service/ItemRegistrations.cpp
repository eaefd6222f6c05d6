// Item-listener registrations and event fan-out.
#include "member/service/ItemRegistrations.h"

#include <algorithm>

#include "member/codec/MemberCodecs.h"
#include "member/server/MemberConnection.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// Remembers which connection listens to which collection and sends item events to those listeners.
// Entries are filed by add(), in order, and looked up by a linear scan under one mutex. The
// connection is held weakly, so a registration does not keep it alive; list() and fire() must
// first obtain a strong pointer and skip entries where that fails.
void ItemRegistrations::add(const std::string& object, const std::shared_ptr<MemberConnection>& connection,
                            int64_t correlationId, bool includeValue, const std::string& registrationId) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.push_back(Entry{connection, ItemRegistrationInfo{object, registrationId, connection->id(),
                                                            correlationId, includeValue}});
}

bool ItemRegistrations::remove(const std::string& object, const std::string& registrationId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    // Both must match: a valid id presented with another object's name removes nothing.
    return e.info.object == object && e.info.registrationId == registrationId;
  });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void ItemRegistrations::removeObject(const std::string& object) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.info.object == object; }),
                 entries_.end());
}

void ItemRegistrations::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

std::vector<ItemRegistrationInfo> ItemRegistrations::list(const std::string& object) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<ItemRegistrationInfo> out;
  for (const Entry& e : entries_) {
    std::shared_ptr<MemberConnection> c = e.connection.lock();
    // A connection object can outlive its closing, so the pointer and the closed state are both
    // checked.
    if (e.info.object == object && c && !c->closed()) out.push_back(e.info);
  }
  return out;
}

void ItemRegistrations::fire(const std::string& object, const Bytes& item, const std::string& memberUuid,
                             int32_t eventType) const {
  // Holds a strong pointer, so the connection object survives from the end of the locked scan
  // until its send.
  struct Target {
    std::shared_ptr<MemberConnection> connection;
    int64_t correlationId;
    bool includeValue;
  };
  std::vector<Target> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : entries_) {
      if (e.info.object != object) continue;
      if (std::shared_ptr<MemberConnection> c = e.connection.lock())
        targets.push_back(Target{c, e.info.correlationId, e.info.includeValue});
    }
  }
  // Sending happens without mu_, so a slow connection does not block add() or remove(). A
  // registration removed after the scan can still receive this event.
  for (const Target& t : targets) {
    codec::ItemEvent event;
    // Without includeValue the item stays unset, and the listener learns just the event type and
    // the member.
    if (t.includeValue) event.item = item;
    event.uuid = memberUuid;
    event.eventType = eventType;
    Frame f = Frame::of(event, t.correlationId);
    f.flags = kFlagWhole | kFlagEvent;
    t.connection->send(f);
  }
}

}  // namespace testmember
}  // namespace korvane
