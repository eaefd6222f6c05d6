// topic::impl::MessageImpl<E>: the message a reliable topic hands to its listener.
#ifndef KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_H_
#define KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/client/Member.h"
#include "korvane/client/topic/Message.h"

namespace korvane {
namespace client {
namespace topic {
namespace impl {

// Owns the object, the publishing member and a copy of the topic name.
template <typename E>
class MessageImpl : public Message<E> {
 public:
  // Takes over `object` and `member` (either may be empty).
  MessageImpl(const std::string& topicName, std::unique_ptr<E> object, int64_t publishTime,
              std::unique_ptr<Member> member);
  ~MessageImpl() override;

  MessageImpl(const MessageImpl&) = delete;
  MessageImpl& operator=(const MessageImpl&) = delete;

  const E* getMessageObject() const override;
  std::unique_ptr<E> releaseMessageObject() override;
  int64_t getPublishTime() const override;
  const Member* getPublishingMember() const override;
  const std::string& getSource() const override;
  std::string getName() override;

 private:
  std::unique_ptr<E> messageObject_;
  int64_t publishTime_;
  std::unique_ptr<Member> publishingMember_;
  std::string name_;
};

}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane

#include "korvane/client/topic/impl/MessageImpl-inl.h"

#endif  // KORVANE_CLIENT_TOPIC_IMPL_MESSAGEIMPL_H_
