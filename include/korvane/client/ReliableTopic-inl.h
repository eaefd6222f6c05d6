// Template definitions of ReliableTopic and its message runner.
#ifndef KORVANE_CLIENT_RELIABLETOPIC_INL_H_
#define KORVANE_CLIENT_RELIABLETOPIC_INL_H_

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "korvane/client/Member.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/exception/ProtocolException.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/topic/impl/MessageImpl.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/UserCode.h"

namespace korvane {
namespace client {

namespace reliable_topic_detail {
// Server error codes that onFailure tells apart.
constexpr int32_t kDistributedObjectDestroyed = 15;
constexpr int32_t kExecution = 19;
constexpr int32_t kInstanceNotActive = 21;
// Matched against the cause code, not the outer one: onFailure takes its stale-sequence path only
// for code 19 with cause 54. A bare 54, or a 19 with another cause, ends the listener with a
// warning.
constexpr int32_t kStaleSequence = 54;
// Source of the IException that stands for an exception of another kind thrown by a listener.
constexpr const char* kListenerSource = "ReliableTopic::MessageRunner";
}  // namespace reliable_topic_detail

template <typename E>
ReliableTopic<E>::ReliableTopic(const std::string& instanceName, spi::ClientContext* context,
                                const boost::shared_ptr<Ringbuffer<TopicMessage> >& ringbuffer)
    : proxy::ReliableTopicImpl(instanceName, context, ringbuffer) {}

template <typename E>
ReliableTopic<E>::~ReliableTopic() {
  // Runners that end() had to retire are held by the executor and not by runners_, so the loop
  // below does not reach them.
  Executor::reapRetired();
  // Every runner goes before the name and the ringbuffer share of this object.
  std::vector<typename util::SynchronizedMap<int, MessageRunner>::Entry> all = runners_.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    end(all[i].second);
  }
}

// Serialization runs on the caller's thread before the request is made, so a message that cannot
// be serialized throws here and publishes nothing.
template <typename E>
void ReliableTopic<E>::publish(const E* message) {
  serialization::pimpl::Data data = getContext().getSerializationService().template toData<E>(message);
  proxy::ReliableTopicImpl::publish(data);
}

template <typename E>
std::string ReliableTopic<E>::addMessageListener(topic::ReliableMessageListener<E>& listener) {
  Executor::reapRetired();
  // The number is taken before anything can fail, so a registration that throws still uses up its
  // id.
  const int32_t id = ++runnerCounter_;
  // Freed with its executor (and a thread already started) if anything below throws.
  boost::shared_ptr<MessageRunner> runner(new MessageRunner(id, listener, ringbuffer_, getName(),
                                                            getContext().getSerializationService(), config_));
  int64_t sequence = listener.retrieveInitialSequence();
  // The tail is the newest item already stored, so delivery starts one past it: a tail of 41 gives
  // 42, and the tail of -1 of a never used ringbuffer gives 0.
  if (sequence == -1) {
    sequence = ringbuffer_->tailSequence() + 1;
  }
  // The sequence is set before the thread starts and before the first read is queued; from then on
  // only the runner's callbacks move it. The runner enters the map before that read, so a removal
  // or destroy made once messages flow finds it.
  runner->setSequence(sequence);
  runner->start();
  runners_.put(id, runner);
  runner->readNext();
  return std::to_string(id);
}

template <typename E>
bool ReliableTopic<E>::removeMessageListener(const std::string& registrationId) {
  Executor::reapRetired();
  std::istringstream in(registrationId);
  int32_t id = 0;
  if (!(in >> id)) {
    return false;
  }
  // This share keeps the runner alive through end and remove, even if another thread empties the
  // map meanwhile.
  boost::shared_ptr<MessageRunner> runner = runners_.get(id);
  if (!runner) {
    return false;
  }
  end(runner);
  runners_.remove(id);
  return true;
}

template <typename E>
void ReliableTopic<E>::onDestroy() {
  Executor::reapRetired();
  std::vector<typename util::SynchronizedMap<int, MessageRunner>::Entry> all = runners_.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    end(all[i].second);
  }
  // Comes after the listeners are ended, so that a runner already waited for does not see its own
  // ringbuffer being destroyed as a read failure.
  ringbuffer_->destroy();
}

// Cancelling comes first in every case, so even a runner that cannot be waited for delivers
// nothing after its current listener call.
template <typename E>
void ReliableTopic<E>::end(const boost::shared_ptr<MessageRunner>& runner) {
  runner->cancel();
  if (!Executor::isExecutorThread()) {
    return;  // stopped and joined
  }
  // On a listener's thread: wait for another listener's thread, unless it is this very thread or waits
  // (through others) for this one; such a runner is freed later, once its thread has ended.
  if (runner->executor().isCurrentThread() || !runner->executor().awaitEndFromWorker()) {
    Executor::retire(runner, &runner->executor());
  }
}

// The -1 in sequence_ is only a placeholder until setSequence. The executor gets a bare ringbuffer
// pointer, which stays valid because ringbuffer_ is declared before executor_ and so is released
// after it.
template <typename E>
ReliableTopic<E>::MessageRunner::MessageRunner(
    int32_t id, topic::ReliableMessageListener<E>& listener,
    const boost::shared_ptr<Ringbuffer<TopicMessage> >& ringbuffer, const std::string& topicName,
    serialization::pimpl::SerializationService& serializationService,
    const config::ReliableTopicConfig* config)
    : listener_(listener),
      id_(id),
      ringbuffer_(ringbuffer),
      sequence_(-1),
      cancelled_(false),
      logger_(*util::ILogger::getLogger()),
      name_(topicName),
      serializationService_(serializationService),
      config_(config),
      executor_(ringbuffer.get()) {}

template <typename E>
ReliableTopic<E>::MessageRunner::~MessageRunner() {
  // Also covers a runner that was never cancelled, such as one whose registration threw after
  // start. After a cancel this is a repeated stop.
  executor_.stop();
}

template <typename E>
void ReliableTopic<E>::MessageRunner::readNext() {
  if (cancelled_) {
    return;
  }
  // The request carries this runner as its callback, so the runner must outlive the executor's
  // thread. One read is queued at a time: the next follows only after a batch or a tolerated loss
  // has been handled.
  typename Executor::Message read = {Executor::READ_REQUEST, sequence_, config_->getReadBatchSize(), this};
  executor_.execute(read);
}

template <typename E>
void ReliableTopic<E>::MessageRunner::cancel() {
  cancelled_ = true;
  executor_.stop();
}

template <typename E>
std::string ReliableTopic<E>::MessageRunner::prefix() const {
  return "MessageListener " + std::to_string(id_) + " on topic: " + name_;
}

// Delivers a batch in order, with sequence_ always naming the item in hand. Starting at 10 with
// three items, the listener is told to store 10, 11 and 12 and the next read begins at 13.
template <typename E>
void ReliableTopic<E>::MessageRunner::onResponse(DataArray<TopicMessage>* items) {
  using reliable_topic_detail::kListenerSource;
  if (cancelled_) {
    return;
  }
  for (size_t i = 0; i < items->size(); ++i) {
    if (cancelled_) {
      return;  // removed meanwhile: the rest of the batch is not delivered
    }
    bool ends = false;
    // Whatever a listener throws stays here: it must never end this thread or the process.
    util::callUserCode(
        kListenerSource,
        [&] {
          // Stored before delivery, so the listener records the item it is about to get, not the
          // last one it finished. An empty item is stored and counted too, but not delivered.
          listener_.storeSequence(sequence_);
          const TopicMessage* message = items->get(i);
          if (message != nullptr) {
            process(*message);
          }
        },
        [&](const exception::IException& e, const char*) { ends = terminate(e); });
    // Only cancels: the runner stays in runners_ until it is removed or the topic goes, so its id
    // can still be removed with a true result.
    if (ends) {
      cancel();
      return;
    }
    // Also reached after an exception the listener calls non-terminal, so the failed message is
    // skipped and not delivered again.
    ++sequence_;
  }
  readNext();
}

// Runs inside callUserCode, so a payload that fails to deserialize is judged by isTerminal just
// like an exception from onMessage. The listener receives ownership of the message, which in turn
// owns the object and the member; the member is empty when no publisher address was sent.
template <typename E>
void ReliableTopic<E>::MessageRunner::process(const TopicMessage& message) {
  std::unique_ptr<Member> member;
  if (message.getPublisherAddress() != nullptr) {
    member.reset(new Member(*message.getPublisherAddress()));
  }
  std::unique_ptr<E> object = serializationService_.template toObject<E>(message.getPayload());
  std::unique_ptr<topic::Message<E> > received(
      new topic::impl::MessageImpl<E>(name_, std::move(object), message.getPublishTime(), std::move(member)));
  listener_.onMessage(std::move(received));
}

template <typename E>
bool ReliableTopic<E>::MessageRunner::terminate(const exception::IException& e) {
  // A listener cancelled during the failing call ends without being asked and without a warning.
  if (cancelled_) {
    return true;
  }
  bool terminal = false;
  // If isTerminal itself throws there is no verdict, so the listener ends.
  if (!util::callUserCode(
          reliable_topic_detail::kListenerSource, [&] { terminal = listener_.isTerminal(e); },
          [&](const exception::IException&, const char* text) { warnFailedCall("isTerminal", text); })) {
    return true;
  }
  if (terminal) {
    logger_.warning("Terminating " + prefix() + ". " + " Reason: Unhandled exception, details: " + e.what());
    return true;
  }
  if (logger_.isFinestEnabled()) {
    logger_.finest(prefix() + ". " + " ran into an exception, details:" + e.what());
  }
  return false;
}

template <typename E>
void ReliableTopic<E>::MessageRunner::warnFailedCall(const char* method, const char* text) {
  logger_.warning("Terminating " + prefix() + ". " +
                  " Reason: Unhandled exception while calling ReliableMessageListener::" + method +
                  "() method. " + text);
}

// Only a tolerated stale sequence continues reading; every other path reaches cancel, and the
// branches differ just in what they log.
template <typename E>
void ReliableTopic<E>::MessageRunner::onFailure(const exception::ProtocolException* e) {
  using namespace reliable_topic_detail;
  if (cancelled_) {
    return;
  }
  const int32_t code = e->getErrorCode();
  if (code == kExecution && e->getCauseErrorCode() == kStaleSequence) {
    int64_t head = 0;
    try {
      head = ringbuffer_->headSequence();
    } catch (const exception::IException& x) {
      // Ends the listener like any other failure that cannot be handled.
      logger_.warning("Terminating " + prefix() + ". " + " Reason: Unhandled exception, details:" + x.what());
      cancel();
      return;
    }
    bool tolerant = false;
    if (!util::callUserCode(
            kListenerSource, [&] { tolerant = listener_.isLossTolerant(); },
            [&](const exception::IException&, const char* text) {
              warnFailedCall("isLossTolerant", text);
            })) {
      cancel();
      return;
    }
    if (tolerant) {
      if (logger_.isFinestEnabled()) {
        logger_.finest(prefix() + " ran into a stale sequence. " + "Jumping from oldSequence: " +
                       std::to_string(sequence_) + " to sequence: " + std::to_string(head));
      }
      // Items between the old position and the head are lost to this listener: at 5 with a head of
      // 40, items 5 to 39 are skipped and reading resumes at 40.
      sequence_ = head;
      readNext();
      return;
    }
    logger_.warning(
        "Terminating MessageListener:" + std::to_string(id_) + " on topic: " + name_ +
        "Reason: The listener was too slow or the retention period of the message has been violated. " +
        "head: " + std::to_string(head) + " sequence:" + std::to_string(sequence_));
  } else if (code == kInstanceNotActive) {
    // Shutdown and, below, destruction of the topic are ordinary ends, so they are logged at
    // finest level and not as warnings.
    if (logger_.isFinestEnabled()) {
      logger_.finest("Terminating " + prefix() + ". " + " Reason: KorvaneInstance is shutting down");
    }
  } else if (code == kDistributedObjectDestroyed) {
    if (logger_.isFinestEnabled()) {
      logger_.finest("Terminating " + prefix() + " Reason: Topic is destroyed");
    }
  } else {
    logger_.warning("Terminating " + prefix() + ". " + " Reason: Unhandled exception, details:" + e->what());
  }
  cancel();
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_RELIABLETOPIC_INL_H_
