// topic::MessageListener<E>: receives the messages of a topic.
#ifndef KORVANE_CLIENT_TOPIC_MESSAGELISTENER_H_
#define KORVANE_CLIENT_TOPIC_MESSAGELISTENER_H_

#include <memory>

#include "korvane/client/topic/Message.h"

namespace korvane {
namespace client {
namespace topic {

// Implemented by the application, which owns the listener.
template <typename E>
class MessageListener {
 public:
  virtual ~MessageListener() {}

  // One received message, now owned by the listener; whatever it leaves in the pointer is freed when the
  // call returns.
  virtual void onMessage(std::unique_ptr<Message<E> > message) = 0;
};

}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_MESSAGELISTENER_H_
