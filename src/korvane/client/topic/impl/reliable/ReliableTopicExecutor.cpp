// The reliable-topic worker: its queue, its read loop and the bounded waits that let it stop promptly.
#include "korvane/client/topic/impl/reliable/ReliableTopicExecutor.h"

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/RingbufferReadManyCodec.h"
#include "korvane/client/proxy/RingbufferImpl.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace topic {
namespace impl {
namespace reliable {

namespace {
// Longest single wait of the worker before it looks at the shutdown flag again.
constexpr int64_t kPollMillis = 100;
// A read waits for its answer in slices of this length, as CallFuture::get(1) would.
constexpr int64_t kAnswerSliceMillis = 1000;
// The longest an application thread waits for room in a full queue before it looks at the flag again.
constexpr int64_t kQueueSliceMillis = 1000;

thread_local const ReliableTopicExecutor* currentExecutor = nullptr;

// Runners released on a listener's thread, kept until their worker has ended. Never destroyed, so that no
// thread is joined while the process exits.
struct Retired {
  util::Mutex mutex;
  std::vector<std::pair<boost::shared_ptr<void>, const ReliableTopicExecutor*> > owners
      KORVANE_GUARDED_BY(mutex);
};

Retired& retired() {
  static Retired* instance = new Retired();
  return *instance;
}

// Which worker waits for which other worker to end (a listener removing another listener), so that no
// chain of such waits closes on itself. Never destroyed, like the retired runners.
struct Waits {
  util::Mutex mutex;
  util::ConditionVariable ended;
  std::map<const ReliableTopicExecutor*, const ReliableTopicExecutor*> waitsFor KORVANE_GUARDED_BY(mutex);
};

Waits& waits() {
  static Waits* instance = new Waits();
  return *instance;
}
}  // namespace

bool ReliableTopicExecutor::BoundedBlockingQueue::put(const Message& message,
                                                      const util::AtomicBoolean& shutdown) {
  util::LockGuard guard(mutex_);
  while (queue_.size() >= kCapacity) {
    if (shutdown) {
      return false;
    }
    notFull_.waitForMillis(mutex_, kQueueSliceMillis);
  }
  queue_.push_back(message);
  notEmpty_.notify();
  return true;
}

bool ReliableTopicExecutor::BoundedBlockingQueue::take(Message* message,
                                                       const util::AtomicBoolean& shutdown) {
  util::LockGuard guard(mutex_);
  while (queue_.empty()) {
    if (shutdown) {
      return false;
    }
    notEmpty_.waitForMillis(mutex_, kPollMillis);
  }
  *message = queue_.front();
  queue_.pop_front();
  notFull_.notify();
  return true;
}

ReliableTopicExecutor::ReliableTopicExecutor(Ringbuffer<ReliableTopicMessage>* ringbuffer)
    : ringbuffer_(dynamic_cast<proxy::RingbufferImpl<ReliableTopicMessage>*>(ringbuffer)),
      shutdown_(false),
      ended_(false) {
  if (ringbuffer_ == nullptr) {
    throw exception::IllegalArgumentException("ReliableTopicExecutor::ReliableTopicExecutor",
                                              "The ringbuffer must be a ringbuffer proxy of the client");
  }
}

ReliableTopicExecutor::~ReliableTopicExecutor() {
  stop();
  util::LockGuard guard(threadMutex_);
  if (thread_ && isCurrentThread()) {
    // Only reachable through a misuse of retire(); a thread cannot join itself, so its object is left.
    util::ILogger::getLogger()->warning(
        "ReliableTopicExecutor destroyed on its own thread; its thread is left");
    thread_.release();
    return;
  }
  thread_.reset();  // joins a worker that stopped itself or was stopped from a worker thread
}

void ReliableTopicExecutor::start() {
  util::LockGuard guard(threadMutex_);
  if (thread_ || shutdown_) {
    return;
  }
  thread_.reset(new util::Thread(executerRun, this));
}

void ReliableTopicExecutor::execute(const Message& message) { queue_.put(message, shutdown_); }

void ReliableTopicExecutor::stop() {
  if (shutdown_.compareAndSet(false, true)) {
    Message stopRequest = {STOP_REQUEST, -1, 0, nullptr};
    queue_.put(stopRequest, shutdown_);
  }
  if (isExecutorThread()) {
    // No join here. Whoever holds the thread mutex is starting or already stopping this executor; waiting
    // for it could close a circle of listener threads waiting for one another.
    if (!isCurrentThread() && threadMutex_.tryLock()) {
      if (thread_) {
        thread_->cancel();
      } else {
        markEnded();
      }
      threadMutex_.unlock();
    }
    return;
  }
  util::LockGuard guard(threadMutex_);
  if (!thread_) {
    markEnded();
    return;
  }
  thread_->cancel();
  thread_->join();
  thread_.reset();
}

bool ReliableTopicExecutor::awaitEndFromWorker() const {
  const ReliableTopicExecutor* self = currentExecutor;
  Waits& w = waits();
  util::LockGuard guard(w.mutex);
  for (const ReliableTopicExecutor* e = this; e != nullptr;) {
    if (e == self) {
      return false;
    }
    std::map<const ReliableTopicExecutor*, const ReliableTopicExecutor*>::const_iterator next =
        w.waitsFor.find(e);
    e = next == w.waitsFor.end() ? nullptr : next->second;
  }
  w.waitsFor[self] = this;
  while (!ended_) {
    w.ended.waitForMillis(w.mutex, kPollMillis);
  }
  w.waitsFor.erase(self);
  return true;
}

void ReliableTopicExecutor::markEnded() {
  ended_ = true;
  Waits& w = waits();
  util::LockGuard guard(w.mutex);
  w.ended.notify_all();
}

bool ReliableTopicExecutor::isExecutorThread() { return currentExecutor != nullptr; }

bool ReliableTopicExecutor::isCurrentThread() const { return currentExecutor == this; }

void ReliableTopicExecutor::retire(const boost::shared_ptr<void>& owner,
                                   const ReliableTopicExecutor* executor) {
  Retired& r = retired();
  util::LockGuard guard(r.mutex);
  r.owners.push_back(std::make_pair(owner, executor));
}

void ReliableTopicExecutor::reapRetired() {
  if (isExecutorThread()) {
    return;
  }
  std::vector<boost::shared_ptr<void> > done;
  {
    Retired& r = retired();
    util::LockGuard guard(r.mutex);
    for (auto it = r.owners.begin(); it != r.owners.end();) {
      if (it->second->hasEnded()) {
        done.push_back(it->first);
        it = r.owners.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freed here, outside the lock: each joins its ended worker.
}

size_t ReliableTopicExecutor::retiredCount() {
  Retired& r = retired();
  util::LockGuard guard(r.mutex);
  return r.owners.size();
}

void ReliableTopicExecutor::executerRun(util::ThreadArgs& args) {
  ReliableTopicExecutor* executor = static_cast<ReliableTopicExecutor*>(args.firstArg);
  currentExecutor = executor;
  try {
    executor->run();
  } catch (const exception::IException&) {
    executor->markEnded();
    throw;  // logged by the thread as "kv.unnamed is cancelled with exception " + its text
  } catch (const std::exception& e) {
    // Not the library's own: report it as the thread would an IException, and end without terminating
    // the process.
    executor->markEnded();
    util::ILogger::getLogger()->warning(args.currentThread->getThreadName() +
                                        " is cancelled with exception " + e.what());
    return;
  } catch (...) {
    executor->markEnded();
    throw;  // cancellation
  }
  executor->markEnded();
}

void ReliableTopicExecutor::run() {
  while (!shutdown_) {
    Message message;
    if (!queue_.take(&message, shutdown_) || message.type == STOP_REQUEST) {
      return;
    }
    read(message);
  }
}

void ReliableTopicExecutor::read(const Message& message) {
  try {
    connection::CallFuture future = ringbuffer_->readManyAsync(message.sequence, 1, message.maxCount);
    std::unique_ptr<protocol::ClientMessage> answer = awaitAnswer(future);
    if (shutdown_ || !answer) {
      return;  // an answer that arrives after shutdown is dropped
    }
    protocol::codec::RingbufferReadManyCodec::ResponseParameters result =
        protocol::codec::RingbufferReadManyCodec::ResponseParameters::decode(*answer);
    answer.reset();
    client::impl::DataArrayImpl<ReliableTopicMessage> items(std::move(result.items),
                                                            ringbuffer_->getSerializationService());
    message.callback->onResponse(&items);
  } catch (const exception::ProtocolException& e) {
    message.callback->onFailure(&e);
  }
}

std::unique_ptr<protocol::ClientMessage> ReliableTopicExecutor::awaitAnswer(connection::CallFuture& future) {
  const boost::shared_ptr<connection::CallPromise> promise = future.getPromise();
  if (!promise) {
    throw exception::IllegalStateException("ReliableTopicExecutor::awaitAnswer",
                                           "The read has no call to wait for");
  }
  int64_t sliceStart = util::monotonicTimeMillis();
  while (!shutdown_) {
    if (promise->waitForCompletion(kPollMillis)) {
      return future.get(1);  // completed: answers at once
    }
    if (util::monotonicTimeMillis() - sliceStart < kAnswerSliceMillis) {
      continue;
    }
    sliceStart = util::monotonicTimeMillis();
    connection::Connection* connection = future.getConnection();
    if (connection != nullptr && !connection->isHeartBeating()) {
      // A one-second slice of the future's own wait, which hands a call on a silent connection back to the
      // invocation service for a resend or a failure.
      try {
        return future.get(1);
      } catch (const exception::TimeoutException&) {
      }
    }
  }
  return std::unique_ptr<protocol::ClientMessage>();
}

}  // namespace reliable
}  // namespace impl
}  // namespace topic
}  // namespace client
}  // namespace korvane
