// ReliableTopic<E>: the typed reliable topic, a publish/subscribe channel whose messages live in a
// ringbuffer; every listener reads it at its own pace on a thread of its own.
#ifndef KORVANE_CLIENT_RELIABLETOPIC_H_
#define KORVANE_CLIENT_RELIABLETOPIC_H_

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/DataArray.h"
#include "korvane/client/Ringbuffer.h"
#include "korvane/client/impl/ExecutionCallback.h"
#include "korvane/client/proxy/ReliableTopicImpl.h"
#include "korvane/client/topic/ReliableMessageListener.h"
#include "korvane/client/topic/impl/reliable/ReliableTopicExecutor.h"
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/SynchronizedMap.h"

namespace korvane {
namespace util {
class ILogger;
}
namespace client {
namespace exception {
class IException;
class ProtocolException;
}  // namespace exception
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

// Handed out by KorvaneClient::getReliableTopic as a shared pointer, a new object on every call; it must
// not be used after its client is destroyed. Two topic objects of one name share nothing on the client
// side: each has its own listeners and listener ids (1, 2, ... in order of registration). Any thread may
// publish and add or remove listeners; publish fails as every front end's requests do (KorvaneClient.h).
//
// Each listener runs on a thread of its own ("kv.unnamed"), which reads the ringbuffer "_kv_rb_" + name
// from the listener's start sequence, at most the topic's read batch size items at a time, and calls the
// listener one message at a time. Removing the listener, destroying the topic or freeing the topic object
// returns once that thread has ended, also when called from another listener's thread. Two exceptions,
// where waiting could never end: called from the listener's own thread, or from a listener whose own
// removal the awaited listener is waiting for (two listeners removing each other: the second to ask does
// not wait). The thread then ends as soon as its running listener call returns.
template <typename E>
class ReliableTopic : public proxy::ReliableTopicImpl {
 public:
  ReliableTopic(
      const std::string& instanceName, spi::ClientContext* context,
      const boost::shared_ptr<Ringbuffer<topic::impl::reliable::ReliableTopicMessage> >& ringbuffer);
  // Ends every listener (see above); sends nothing.
  ~ReliableTopic() override;

  // Serializes `message` (a null pointer publishes the null value) and publishes it; the caller's thread
  // waits for the member's answer.
  void publish(const E* message);

  // Starts delivering to `listener` (borrowed: it must outlive its registration) and returns its id as
  // decimal text. Calls the listener's retrieveInitialSequence here; -1 asks the ringbuffer for its tail
  // (one request), so only messages published from now on are delivered. An exception from either reaches
  // the caller and registers nothing.
  std::string addMessageListener(topic::ReliableMessageListener<E>& listener);
  // Ends the listener of `registrationId` (see above); false for a text that names no listener of this
  // topic object.
  bool removeMessageListener(const std::string& registrationId);

 protected:
  // Ends every listener; destroy() then destroys the ringbuffer, then the topic, in the cluster.
  void onDestroy() override;

 private:
  typedef topic::impl::reliable::ReliableTopicMessage TopicMessage;
  typedef topic::impl::reliable::ReliableTopicExecutor Executor;

  // Drives one listener on its executor's thread: turns read results into listener calls, keeps the
  // sequence of the next item to read, and decides after every failure whether the listener goes on.
  class MessageRunner : public client::impl::ExecutionCallback<DataArray<TopicMessage> > {
   public:
    // Keeps its own copy of the topic name and its own share of the ringbuffer, so that a runner ended on
    // a listener's thread may outlive the topic object.
    MessageRunner(int32_t id, topic::ReliableMessageListener<E>& listener,
                  const boost::shared_ptr<Ringbuffer<TopicMessage> >& ringbuffer,
                  const std::string& topicName,
                  serialization::pimpl::SerializationService& serializationService,
                  const config::ReliableTopicConfig* config);
    // Stops the executor and waits for its thread (see ReliableTopicExecutor::stop).
    ~MessageRunner() override;

    MessageRunner(const MessageRunner&) = delete;
    MessageRunner& operator=(const MessageRunner&) = delete;

    // Executor thread.
    void onResponse(DataArray<TopicMessage>* items) override;
    void onFailure(const exception::ProtocolException* e) override;

    // Application thread, before the first read.
    void setSequence(int64_t sequence) { sequence_ = sequence; }
    void start() { executor_.start(); }
    // Queues a read from the current sequence unless cancelled.
    void readNext();
    // Final: no read is queued any more and the executor is stopped.
    void cancel();
    const Executor& executor() const { return executor_; }

   private:
    void process(const TopicMessage& message);
    // True when the listener must end after `e` was thrown while a message was delivered.
    bool terminate(const exception::IException& e);
    // The WARNING of a listener that ends because its `method` (isTerminal, isLossTolerant) threw what
    // `text` reports.
    void warnFailedCall(const char* method, const char* text);
    std::string prefix() const;

    topic::ReliableMessageListener<E>& listener_;
    const int32_t id_;
    boost::shared_ptr<Ringbuffer<TopicMessage> > ringbuffer_;
    int64_t sequence_;
    util::AtomicBoolean cancelled_;
    util::ILogger& logger_;
    const std::string name_;
    serialization::pimpl::SerializationService& serializationService_;
    const config::ReliableTopicConfig* config_;
    // Last: destroyed first, so its thread has ended before any other field goes.
    Executor executor_;
  };

  // Ends the runner and waits for its thread (see the class comment); a runner that cannot be waited for
  // goes to the executor's retired runners.
  static void end(const boost::shared_ptr<MessageRunner>& runner);

  util::SynchronizedMap<int, MessageRunner> runners_;
  util::AtomicInt runnerCounter_;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/ReliableTopic-inl.h"

#endif  // KORVANE_CLIENT_RELIABLETOPIC_H_
