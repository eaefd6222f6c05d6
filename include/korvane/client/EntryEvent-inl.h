// Template definitions of EntryEvent; included by EntryEvent.h only.
#ifndef KORVANE_CLIENT_ENTRYEVENT_INL_H_
#define KORVANE_CLIENT_ENTRYEVENT_INL_H_

#include <utility>

namespace korvane {
namespace client {

// Builds an entry event and writes one to a stream. The constructor copies the name and the member
// and moves the four pointers in, so the caller's pointers are null afterwards and the event alone
// owns the objects. The stream operator reads the event through its public getters only, which is
// why it needs no friendship, and tests each borrowed pointer before following it.
template <typename K, typename V>
EntryEvent<K, V>::EntryEvent(const std::string& name, const Member& member, EntryEventType eventType,
                             std::unique_ptr<K> key, std::unique_ptr<V> value, std::unique_ptr<V> oldValue,
                             std::unique_ptr<V> mergingValue)
    : name_(name),
      member_(member),
      entryEventType_(eventType),
      key_(std::move(key)),
      value_(std::move(value)),
      oldValue_(std::move(oldValue)),
      mergingValue_(std::move(mergingValue)) {}

template <typename K, typename V>
std::ostream& operator<<(std::ostream& out, const EntryEvent<K, V>& event) {
  // The cast prints the numeric code, so an ADDED event begins with "EntryEvent{entryEventType=1".
  out << "EntryEvent{entryEventType=" << static_cast<int>(event.getEventType())
      << ", member=" << event.getMember() << ", name='" << event.getName() << "', key=";
  if (event.getKey() != nullptr) {
    out << *event.getKey();
  } else {
    out << "NULL";
  }
  if (event.getValue() != nullptr) {
    out << ", value=" << *event.getValue();
  }
  if (event.getOldValue() != nullptr) {
    out << ", oldValue=" << *event.getOldValue();
  }
  if (event.getMergingValue() != nullptr) {
    out << ", mergingValue=" << *event.getMergingValue();
  }
  return out;
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ENTRYEVENT_INL_H_
