// Template definitions of ItemEvent.
#ifndef KORVANE_CLIENT_ITEMEVENT_INL_H_
#define KORVANE_CLIENT_ITEMEVENT_INL_H_

namespace korvane {
namespace client {

// Stores its own copies of the arguments and exposes them through getters that return constant
// references into the event, so those references are valid only while the event exists.
template <typename E>
ItemEvent<E>::ItemEvent(const std::string& name, const Member& member, const ItemEventType& eventType,
                        const E& item)
    : name_(name), member_(member), eventType_(eventType), item_(item) {}

template <typename E>
const std::string& ItemEvent<E>::getName() const {
  return name_;
}

template <typename E>
const Member& ItemEvent<E>::getMember() const {
  return member_;
}

template <typename E>
const ItemEventType& ItemEvent<E>::getEventType() const {
  return eventType_;
}

template <typename E>
const E& ItemEvent<E>::getItem() const {
  // Refers to a real E even when the event carried no item, so the reference alone cannot tell a
  // missing item from a default one.
  return item_;
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ITEMEVENT_INL_H_
