// Template definitions of MessageImpl.
#ifndef KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_INL_H_
#define KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_INL_H_

#include <utility>

namespace korvane {
namespace client {
namespace topic {
namespace impl {

// Keeps the received object, the publishing member and a topic name copy inside the message, where
// only releasing the object changes anything after construction.
template <typename E>
MessageImpl<E>::MessageImpl(const std::string& topicName, std::unique_ptr<E> object, int64_t publishTime,
                            std::unique_ptr<Member> member)
    : messageObject_(std::move(object)),
      publishTime_(publishTime),
      publishingMember_(std::move(member)),
      name_(topicName) {}

template <typename E>
MessageImpl<E>::~MessageImpl() {}

template <typename E>
const E* MessageImpl<E>::getMessageObject() const {
  return messageObject_.get();
}

template <typename E>
std::unique_ptr<E> MessageImpl<E>::releaseMessageObject() {
  // The explicit move is needed because a member is not moved implicitly on return and a
  // unique_ptr cannot be copied; it leaves the member null, which getMessageObject then reports.
  return std::move(messageObject_);
}

template <typename E>
int64_t MessageImpl<E>::getPublishTime() const {
  return publishTime_;
}

template <typename E>
const Member* MessageImpl<E>::getPublishingMember() const {
  return publishingMember_.get();
}

template <typename E>
const std::string& MessageImpl<E>::getSource() const {
  // This reference dies with the message, so a listener that keeps the name longer needs the copy
  // from getName.
  return name_;
}

template <typename E>
std::string MessageImpl<E>::getName() {
  return name_;
}

}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_INL_H_
