// topic::ReliableMessageListener<E>: a reliable-topic listener that chooses where it starts reading, keeps
// its position and decides how failures end it.
#ifndef KORVANE_CLIENT_TOPIC_RELIABLEMESSAGELISTENER_H_
#define KORVANE_CLIENT_TOPIC_RELIABLEMESSAGELISTENER_H_

#include <cstdint>
#include <memory>

#include "korvane/client/exception/IException.h"
#include "korvane/client/topic/MessageListener.h"

namespace korvane {
namespace client {
namespace topic {

// Borrowed by ReliableTopic::addMessageListener: it must stay alive until removeMessageListener returns or
// the topic is destroyed or freed. retrieveInitialSequence runs on the thread that adds the listener; every
// other call runs on the listener's own thread ("kv.unnamed"), one at a time.
//
// An exception thrown while a message is delivered (by onMessage, storeSequence or the reading of the
// message) is handed to isTerminal: an IException as it is, any other as an IException with the source
// "ReliableTopic::MessageRunner" and its what() text as the message. False skips the message and goes on
// with the next; true ends the listener with a WARNING line. An exception from isTerminal or isLossTolerant
// ends the listener with a WARNING line; one from retrieveInitialSequence reaches addMessageListener's
// caller. No exception of a listener reaches std::terminate.
template <typename E>
class ReliableMessageListener : public MessageListener<E> {
 public:
  ~ReliableMessageListener() override {}

  // Where to start: the sequence of the first message to receive, or -1 for the first message published
  // after the listener was added.
  virtual int64_t retrieveInitialSequence() const = 0;
  // The sequence of the message about to be delivered; a listener that keeps it and returns it from
  // retrieveInitialSequence later resumes with that message.
  virtual void storeSequence(int64_t sequence) = 0;
  // Whether the listener may skip messages that the ringbuffer no longer holds (it then goes on from the
  // oldest one held); otherwise falling behind ends it.
  virtual bool isLossTolerant() const = 0;
  // Whether `e`, thrown while a message was delivered, ends the listener.
  virtual bool isTerminal(const exception::IException& e) const = 0;
};

}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_RELIABLEMESSAGELISTENER_H_
