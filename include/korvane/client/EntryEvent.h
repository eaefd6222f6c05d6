// EntryEvent: one change of one map entry, as an entry listener receives it.
#ifndef KORVANE_CLIENT_ENTRYEVENT_H_
#define KORVANE_CLIENT_ENTRYEVENT_H_

#include <memory>
#include <ostream>
#include <string>

#include "korvane/client/EntryEventType.h"
#include "korvane/client/Member.h"

namespace korvane {
namespace client {

// Built by the entry-event handler on "kv.inListener" for one listener call and destroyed after it; it owns
// its key and values, so a listener copies whatever it keeps. Not copyable (nothing needs a copy, and a
// copy would have to duplicate the owned objects).
template <typename K, typename V>
class EntryEvent {
 public:
  // Copies name and member; takes the four objects over (any may be null).
  EntryEvent(const std::string& name, const Member& member, EntryEventType eventType, std::unique_ptr<K> key,
             std::unique_ptr<V> value, std::unique_ptr<V> oldValue, std::unique_ptr<V> mergingValue);

  EntryEvent(const EntryEvent&) = delete;
  EntryEvent& operator=(const EntryEvent&) = delete;

  // The map the event came from.
  const std::string& getName() const { return name_; }
  // The member that sent it.
  const Member& getMember() const { return member_; }
  EntryEventType getEventType() const { return entryEventType_; }
  // Borrowed, valid during the listener call; null when the event carries no such part (the values also
  // when the listener was registered without values).
  const K* getKey() const { return key_.get(); }
  const V* getValue() const { return value_.get(); }
  const V* getOldValue() const { return oldValue_.get(); }
  const V* getMergingValue() const { return mergingValue_.get(); }

 private:
  // Destroyed in reverse: merging value, old value, value, key, then member and name.
  std::string name_;
  Member member_;
  EntryEventType entryEventType_;
  std::unique_ptr<K> key_;
  std::unique_ptr<V> value_;
  std::unique_ptr<V> oldValue_;
  std::unique_ptr<V> mergingValue_;
};

// "EntryEvent{entryEventType=" type ", member=" member ", name='" name "', key=" key, then ", value=",
// ", oldValue=" and ", mergingValue=" with each part that is present; no closing brace, no line end. An
// absent key is written as NULL. K and V need a stream operator.
template <typename K, typename V>
std::ostream& operator<<(std::ostream& out, const EntryEvent<K, V>& event);

}  // namespace client
}  // namespace korvane

#include "korvane/client/EntryEvent-inl.h"

#endif  // KORVANE_CLIENT_ENTRYEVENT_H_
