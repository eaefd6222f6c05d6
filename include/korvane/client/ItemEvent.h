// ItemEvent: one item added to or removed from a distributed collection, as an item listener receives it.
#ifndef KORVANE_CLIENT_ITEMEVENT_H_
#define KORVANE_CLIENT_ITEMEVENT_H_

#include <string>

#include "korvane/client/ItemEventType.h"
#include "korvane/client/Member.h"

namespace korvane {
namespace client {

// Built by the item-event handler for one listener call and handed over by constant reference; it dies when
// the listener returns, so a listener copies what it keeps. E must be copyable.
template <typename E>
class ItemEvent {
 public:
  // Copies every argument.
  ItemEvent(const std::string& name, const Member& member, const ItemEventType& eventType, const E& item);

  // The name of the collection whose listener fired.
  const std::string& getName() const;
  // The member where the event happened (empty address and no attributes when the client did not know it).
  const Member& getMember() const;
  const ItemEventType& getEventType() const;
  // The item; default-constructed when the listener did not ask for items or the event carried none.
  const E& getItem() const;

 private:
  std::string name_;
  Member member_;
  ItemEventType eventType_;
  E item_;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/ItemEvent-inl.h"

#endif  // KORVANE_CLIENT_ITEMEVENT_H_
