// ReliableTopicExecutor: the worker thread of one reliable-topic listener; it reads the topic's ringbuffer
// on request and hands each answer or failure to the listener's runner.
#ifndef KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICEXECUTOR_H_
#define KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICEXECUTOR_H_

#include <cstdint>
#include <deque>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "korvane/client/DataArray.h"
#include "korvane/client/Ringbuffer.h"
#include "korvane/client/impl/ExecutionCallback.h"
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class Thread;
struct ThreadArgs;
}  // namespace util
namespace client {
namespace connection {
class CallFuture;
}
namespace protocol {
class ClientMessage;
}
namespace proxy {
template <typename E>
class RingbufferImpl;
}

namespace topic {
namespace impl {
namespace reliable {

// The worker ("kv.unnamed") takes one request at a time from a queue of 10, sends it as one ringbuffer read
// of 1 to maxCount items to the owner of the ringbuffer's partition, waits for the answer while watching for
// shutdown, and calls the request's callback on the worker thread: onResponse with the items (borrowed for
// the call), or onFailure with the read's ProtocolException. Every wait is bounded: the worker notices a
// stop within a fraction of a second, also while a read that may never be answered is outstanding.
//
// The worker ends on a stop request, on shutdown, or when an exception other than ProtocolException leaves
// a callback (logged at WARNING as "kv.unnamed is cancelled with exception " + its text; never passed on).
class ReliableTopicExecutor {
 public:
  static constexpr int32_t READ_REQUEST = 0;
  static constexpr int32_t STOP_REQUEST = 1;

  struct Message {
    int32_t type;
    // The first sequence to read; -1 in a stop request.
    int64_t sequence;
    // The most items one read asks for.
    int32_t maxCount;
    // Borrowed; null in a stop request. It must stay alive until the executor has stopped.
    client::impl::ExecutionCallback<DataArray<ReliableTopicMessage> >* callback;
  };

  // `ringbuffer` is borrowed and must outlive the executor. REQUIRES: it is a RingbufferImpl (the proxy
  // whose name, partition and client the worker uses); IllegalArgumentException otherwise.
  explicit ReliableTopicExecutor(Ringbuffer<ReliableTopicMessage>* ringbuffer);
  // As stop() when it did not run, then joins the worker.
  virtual ~ReliableTopicExecutor();

  ReliableTopicExecutor(const ReliableTopicExecutor&) = delete;
  ReliableTopicExecutor& operator=(const ReliableTopicExecutor&) = delete;

  // Starts the worker once; later calls do nothing. Application thread.
  void start();
  // Queues a copy of `message`, waiting while the queue is full; dropped once the executor is stopped.
  void execute(const Message& message);
  // Ends the worker. The first call marks the executor stopped and queues a stop request. Called on an
  // application thread, it cancels the worker's thread and returns once the worker has ended (a worker
  // inside a callback ends when the callback returns, or at the callback's next interruptible sleep).
  // Called on a worker thread of any reliable-topic executor (from a listener), it marks and cancels but
  // does not wait: the worker leaves its loop when its callback returns, and the destructor joins it.
  void stop();
  // Whether the worker has left its loop (or never started and is stopped).
  bool hasEnded() const { return ended_; }
  // On another executor's worker thread, after stop(): waits until this worker has ended and returns
  // true. Returns false at once when this worker waits, directly or through other workers, for the calling
  // one to end, as waiting would then never end.
  bool awaitEndFromWorker() const;

  // True on the worker thread of any reliable-topic executor.
  static bool isExecutorThread();
  // True on this executor's own worker thread.
  bool isCurrentThread() const;

  // Keeps `owner` (which holds `executor`) alive until the executor's worker has ended and an application
  // thread frees it: for runners released on a listener's thread, where they cannot wait for their own
  // thread. Any thread.
  static void retire(const boost::shared_ptr<void>& owner, const ReliableTopicExecutor* executor);
  // Frees the retired owners whose worker has ended. Does nothing on a worker thread.
  static void reapRetired();
  // How many retired owners are not freed yet.
  static size_t retiredCount();

  // The worker's thread function; the first argument is the executor.
  static void executerRun(util::ThreadArgs& args);

 private:
  // A queue of at most `kCapacity` messages whose waits end within a slice to look at the shutdown flag.
  class BoundedBlockingQueue {
   public:
    static constexpr size_t kCapacity = 10;

    BoundedBlockingQueue() = default;
    BoundedBlockingQueue(const BoundedBlockingQueue&) = delete;
    BoundedBlockingQueue& operator=(const BoundedBlockingQueue&) = delete;

    // False (nothing queued) when the queue stays full and `shutdown` is set.
    bool put(const Message& message, const util::AtomicBoolean& shutdown);
    // False when the queue stays empty and `shutdown` is set.
    bool take(Message* message, const util::AtomicBoolean& shutdown);

   private:
    util::Mutex mutex_;
    std::deque<Message> queue_ KORVANE_GUARDED_BY(mutex_);
    util::ConditionVariable notFull_;
    util::ConditionVariable notEmpty_;
  };

  void run();
  void read(const Message& message);
  // Sets the ended flag and wakes the workers waiting in awaitEndFromWorker.
  void markEnded();
  // The answer, or null once shutdown is set. Throws the call's exception.
  std::unique_ptr<protocol::ClientMessage> awaitAnswer(connection::CallFuture& future);

  proxy::RingbufferImpl<ReliableTopicMessage>* ringbuffer_;
  util::Mutex threadMutex_;
  std::unique_ptr<util::Thread> thread_ KORVANE_GUARDED_BY(threadMutex_);
  BoundedBlockingQueue queue_;
  util::AtomicBoolean shutdown_;
  util::AtomicBoolean ended_;
};

}  // namespace reliable
}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TOPIC_IMPL_RELIABLE_RELIABLETOPICEXECUTOR_H_
