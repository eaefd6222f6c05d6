// topic::Message<E>: one message received from a reliable topic.
#ifndef KORVANE_CLIENT_TOPIC_MESSAGE_H_
#define KORVANE_CLIENT_TOPIC_MESSAGE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {
namespace client {
class Member;
namespace topic {

// Handed to the listener, which owns it from then on. Not thread-safe.
template <typename E>
class Message {
 public:
  virtual ~Message() {}

  // The received object, still owned by the message; null when the message carried the null value or the
  // object was released.
  virtual const E* getMessageObject() const = 0;
  // Hands the object over; afterwards the message holds none (a second call returns an empty pointer).
  virtual std::unique_ptr<E> releaseMessageObject() = 0;
  // Milliseconds since the epoch when the message was published.
  virtual int64_t getPublishTime() const = 0;
  // The member that published the message, owned by the message; null when a client published it.
  virtual const Member* getPublishingMember() const = 0;
  // The name of the topic the listener was added to.
  virtual const std::string& getSource() const = 0;
  // A copy of getSource().
  virtual std::string getName() = 0;
};

}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_MESSAGE_H_
