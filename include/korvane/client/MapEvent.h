// MapEvent: a change of a whole map (all entries evicted, map cleared), as an entry listener receives it.
#ifndef KORVANE_CLIENT_MAPEVENT_H_
#define KORVANE_CLIENT_MAPEVENT_H_

#include <ostream>
#include <string>

#include "korvane/client/EntryEventType.h"
#include "korvane/client/Member.h"

namespace korvane {
namespace client {

// A plain value, built by the entry-event handler for one listener call.
class MapEvent {
 public:
  // Copies all four.
  MapEvent(const Member& member, EntryEventType eventType, const std::string& name,
           int numberOfEntriesAffected);

  // A copy of the member that sent the event.
  Member getMember() const;
  // EVICT_ALL or CLEAR_ALL.
  EntryEventType getEventType() const;
  const std::string& getName() const;
  // As the member reported it.
  int getNumberOfEntriesAffected() const;

  // Writes "EntryEvent{entryEventType=" type ", member=" member ", name='" name "', numberOfEntriesAffected="
  // count; no closing brace, no line end. The event stands left of the operator: event << stream.
  std::ostream& operator<<(std::ostream& out) const;

 private:
  Member member_;
  EntryEventType entryEventType_;
  std::string name_;
  int numberOfEntriesAffected_;
};

// event << out.
std::ostream& operator<<(std::ostream& out, const MapEvent& event);

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MAPEVENT_H_
