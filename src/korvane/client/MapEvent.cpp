// The map-wide entry event and its text form.
#include "korvane/client/MapEvent.h"

namespace korvane {
namespace client {

// Describes one event that touched a map as a whole: where it came from, its type, the map's name
// and how many entries it affected. The values are set here once and only read afterwards.
MapEvent::MapEvent(const Member& member, EntryEventType eventType, const std::string& name,
                   int numberOfEntriesAffected)
    : member_(member),
      entryEventType_(eventType),
      name_(name),
      numberOfEntriesAffected_(numberOfEntriesAffected) {}

Member MapEvent::getMember() const { return member_; }

EntryEventType MapEvent::getEventType() const { return entryEventType_; }

const std::string& MapEvent::getName() const { return name_; }

int MapEvent::getNumberOfEntriesAffected() const { return numberOfEntriesAffected_; }

// The stream is the right-hand operand here, so this form reads event << out; the free operator
// below turns the operands round for the usual out << event.
std::ostream& MapEvent::operator<<(std::ostream& out) const {
  out << "EntryEvent{entryEventType=" << static_cast<int>(entryEventType_) << ", member=" << member_
      << ", name='" << name_ << "', numberOfEntriesAffected=" << numberOfEntriesAffected_;
  return out;
}

std::ostream& operator<<(std::ostream& out, const MapEvent& event) { return event << out; }

}  // namespace client
}  // namespace korvane
