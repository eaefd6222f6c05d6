// The write path of an ordinary connection: a direct send when the connection is idle, else one task per
// burst on "kv.outListener" with non-blocking sends resumed where they stopped.
#include "korvane/client/connection/WriteHandler.h"

#include <string>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/OutSelector.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace connection {

WriteHandler::WriteHandler(Connection& connection, OutSelector& oListener, size_t /*bufferSize*/)
    : IOHandler(connection, oListener),
      ready_(false),
      informSelector_(true),
      currentMessage_(nullptr),
      bytesWritten_(0),
      currentFrameLength_(0) {}

WriteHandler::~WriteHandler() {}

void WriteHandler::enqueueData(const boost::shared_ptr<CallPromise>& promise) {
  if (writeDirectly(promise)) {
    return;
  }
  {
    util::LockGuard guard(queueLock_);
    writeQueue_.push_back(promise);
  }
  scheduleTask();
}

bool WriteHandler::writeDirectly(const boost::shared_ptr<CallPromise>& promise) {
  // A busy lock means another thread is sending; the request then joins the queue behind its frames.
  if (!writeLock_.tryLock()) {
    return false;
  }
  bool queueEmpty;
  {
    util::LockGuard guard(queueLock_);
    queueEmpty = writeQueue_.empty();
  }
  protocol::ClientMessage* message = promise->getRequest();
  if (!queueEmpty || currentMessage_ != nullptr || message == nullptr || !connection_.live) {
    writeLock_.unlock();
    return false;
  }
  const int32_t frameLength = message->getFrameLength();
  int32_t sent = 0;
  std::string failure;
  try {
    util::LockGuard guard(promise->getRequestLock());
    sent = message->writeTo(connection_.getSocket(), 0, frameLength);
  } catch (exception::IOException& e) {
    failure = e.what();
  }
  const bool handOver = !failure.empty() || sent < frameLength;
  if (handOver) {
    currentPromise_ = promise;
    currentMessage_ = message;
    bytesWritten_ = sent;
    currentFrameLength_ = frameLength;
    failure_ = failure;
  }
  writeLock_.unlock();
  if (handOver) {
    scheduleTask();
  }
  return true;
}

void WriteHandler::scheduleTask() {
  if (informSelector_.compareAndSet(true, false)) {
    boost::shared_ptr<ListenerTask> task(connection_.shared_from_this(), this);
    ioSelector_.addTask(task);
    ioSelector_.wakeUp();
  }
}

void WriteHandler::run() {
  if (!connection_.live) {
    return;
  }
  informSelector_ = true;
  if (ready_) {
    handle();
  } else {
    registerHandler();
  }
  ready_ = false;
}

bool WriteHandler::takeNext() {
  boost::shared_ptr<CallPromise> next;
  {
    util::LockGuard guard(queueLock_);
    while (!writeQueue_.empty() && !next) {
      next.swap(writeQueue_.front());
      writeQueue_.pop_front();
      if (next && next->getRequest() == nullptr) {
        next.reset();
      }
    }
  }
  currentPromise_.swap(next);
  if (!currentPromise_) {
    currentMessage_ = nullptr;
    return false;
  }
  currentMessage_ = currentPromise_->getRequest();
  bytesWritten_ = 0;
  currentFrameLength_ = currentMessage_->getFrameLength();
  return true;
}

void WriteHandler::handle() {
  std::string failure;
  {
    util::LockGuard writing(writeLock_);
    if (failure_.empty()) {
      if (currentMessage_ == nullptr && !takeNext()) {
        ready_ = true;
        return;
      }
      for (;;) {
        int sent;
        try {
          util::LockGuard guard(currentPromise_->getRequestLock());
          sent = currentMessage_->writeTo(connection_.getSocket(), bytesWritten_, currentFrameLength_);
        } catch (exception::IOException& e) {
          failure = e.what();
          break;
        }
        bytesWritten_ += sent;
        if (bytesWritten_ < currentFrameLength_ || !takeNext()) {
          ready_ = false;
          registerHandler();
          return;
        }
      }
    } else {
      failure.swap(failure_);
    }
  }
  // The message being written stays with its promise, which the closing connection's owners resend or fail.
  handleSocketException(failure);
}

void WriteHandler::clearQueue() {
  std::deque<boost::shared_ptr<CallPromise> > dropped;
  util::LockGuard guard(queueLock_);
  dropped.swap(writeQueue_);
}

size_t WriteHandler::queueSize() {
  util::LockGuard guard(queueLock_);
  return writeQueue_.size();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
