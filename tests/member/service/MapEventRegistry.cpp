// Entry-listener registrations and their events.
#include "member/service/MapEventRegistry.h"

#include <algorithm>

#include "member/codec/MemberCodecs.h"
#include "member/server/MemberConnection.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// Keeps the listener registrations in one list under a mutex and turns a map change into event
// frames for those it concerns. add(), remove() and countFor() first drop registrations whose
// connection is gone or closed. fire() copies the candidates under the mutex, then tests
// predicates and sends without it. count_ mirrors the list size so that any() needs no lock, so a
// change of the list must store it again.
void MapEventRegistry::pruneLocked() {
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [](const Registration& r) {
                                        std::shared_ptr<MemberConnection> c = r.connection.lock();
                                        return !c || c->closed();
                                      }),
                       registrations_.end());
  count_.store(registrations_.size(), std::memory_order_release);
}

void MapEventRegistry::add(Registration registration) {
  std::lock_guard<std::mutex> lock(mu_);
  pruneLocked();
  registrations_.push_back(std::move(registration));
  count_.store(registrations_.size(), std::memory_order_release);
}

bool MapEventRegistry::remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  pruneLocked();
  for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
    if (it->id == id) {
      registrations_.erase(it);
      count_.store(registrations_.size(), std::memory_order_release);
      return true;
    }
  }
  return false;
}

size_t MapEventRegistry::countFor(const std::string& map) {
  std::lock_guard<std::mutex> lock(mu_);
  pruneLocked();
  return static_cast<size_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                           [&map](const Registration& r) { return r.map == map; }));
}

void MapEventRegistry::fire(const MapChange& change) {
  std::vector<Registration> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Registration& r : registrations_) {
      if (r.map != change.map || (r.flags & change.type) == 0) continue;
      // A map-wide change has no key, so key registrations pass here too; only a per-entry change
      // is held to the registered key.
      if (change.key && r.kind == Kind::kKey && r.key != *change.key) continue;
      targets.push_back(r);
    }
  }
  if (targets.empty()) return;
  const bool perEntry = change.key.has_value();
  std::optional<SerializedValue> key;
  std::optional<SerializedValue> entryValue;
  for (const Registration& r : targets) {
    if (perEntry && r.kind == Kind::kPredicate) {
      // The blobs are decoded at most once per change, and only when a predicate registration is
      // among the targets. A change without a new value is judged by its old one.
      if (!key) {
        key = decodeBlob(*change.key);
        const std::optional<Bytes>& current = change.value ? change.value : change.oldValue;
        entryValue = current ? decodeBlob(*current) : SerializedValue();
      }
      bool matched = false;
      try {
        matched = r.predicate && matches(*r.predicate, *key, *entryValue);
      } catch (const QueryError&) {
        // A predicate that cannot be evaluated, such as one with a bad regular expression, counts
        // as no match, so the remaining targets still get the event.
        matched = false;
      }
      if (!matched) continue;
    }
    std::shared_ptr<MemberConnection> connection = r.connection.lock();
    // The copied registration holds only a weak pointer, so the connection may have gone since the
    // list was read.
    if (!connection) continue;
    codec::EntryEvent event;
    event.key = change.key;
    if (r.includeValue) {
      event.value = change.value;
      event.oldValue = change.oldValue;
    }
    event.eventType = change.type;
    event.uuid = r.memberUuid;
    event.numberOfAffectedEntries = change.affected;
    Frame frame = Frame::of(event, r.correlationId);
    frame.flags = kFlagWhole | kFlagEvent;
    connection->send(frame);
  }
}

}  // namespace testmember
}  // namespace korvane
