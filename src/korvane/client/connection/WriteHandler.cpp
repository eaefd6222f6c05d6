// The write path of an ordinary connection: whichever caller finds the write lock free sends its request and
// what is queued with it, in one gather; "kv.outListener" takes over what is queued after that, what the
// socket has no room for, and failures.
#include "korvane/client/connection/WriteHandler.h"

#include <string>

#include "korvane/client/Socket.h"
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
      informSelector_(true),
      sendBegin_(0),
      sendEnd_(0),
      currentMessage_(nullptr),
      bytesWritten_(0),
      currentFrameLength_(0) {}

WriteHandler::~WriteHandler() {}

void WriteHandler::enqueueData(const boost::shared_ptr<CallPromise>& promise) {
  {
    util::LockGuard guard(queueLock_);
    writeQueue_.push_back(promise);
    // Tried under the queue lock: a holder that finds the queue empty lets the write lock go under it, and
    // one that finds requests left schedules the write task, so a request is either sent by a holder or
    // the task, or finds the lock free.
    if (!writeLock_.tryLock()) {
      return;
    }
  }
  releaseWrites();
}

void WriteHandler::releaseWrites() {
  if (!failure_.empty() || currentMessage_ != nullptr || sendBegin_ < sendEnd_ || !connection_.live) {
    // "kv.outListener" owns the rest: a failure to report, or bytes waiting for room (the queue follows
    // them). A closed connection's requests are its calls' owners' to resend or fail.
    writeLock_.unlock();
    return;
  }
  // One gather only: a caller that went on while others kept queuing could be kept sending their
  // requests, its own reply waiting meanwhile.
  if (drainAndRelease(nullptr, 1) != Drain::kDrained) {
    scheduleTask();
  }
}

WriteHandler::Drain WriteHandler::drainAndRelease(std::string* failure, int gathers) {
  Drain outcome = Drain::kFailed;
  try {
    for (;;) {
      if (!sendPending()) {
        outcome = Drain::kWouldBlock;
        break;
      }
      {
        util::LockGuard guard(queueLock_);
        if (writeQueue_.empty()) {
          writeLock_.unlock();
          return Drain::kDrained;
        }
      }
      if (gathers == 0) {
        outcome = Drain::kQueued;
        break;
      }
      if (gathers > 0) {
        --gathers;
      }
      gather();
    }
  } catch (exception::IOException& e) {
    // What was taken stays with its promise, which the closing connection's owners resend or fail.
    (failure != nullptr ? *failure : failure_) = e.what();
  } catch (...) {
    writeLock_.unlock();
    throw;
  }
  writeLock_.unlock();
  return outcome;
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
  // Requests queued from here on schedule a new task unless this pass takes them.
  informSelector_ = true;
  // The send does not block: a socket without room takes nothing and joins the write set.
  handle();
}

bool WriteHandler::gather() {
  sendBegin_ = 0;
  sendEnd_ = 0;
  // Frames are measured without their request locks: a resend changes a queued frame's correlation id,
  // never its length.
  int32_t room = kSendBufferSize;
  {
    util::LockGuard guard(queueLock_);
    while (!writeQueue_.empty()) {
      const boost::shared_ptr<CallPromise>& next = writeQueue_.front();
      protocol::ClientMessage* message = next ? next->getRequest() : nullptr;
      if (message != nullptr) {
        const int32_t frameLength = message->getFrameLength();
        if (frameLength > room && !taken_.empty()) {
          break;
        }
        room -= frameLength;
        taken_.push_back(next);
      }
      // A promise without a request has nothing to send.
      writeQueue_.pop_front();
      if (room < 0) {
        break;
      }
    }
  }
  if (taken_.empty()) {
    return false;
  }
  if (room < 0) {
    // The only frame taken is larger than the buffer: it is sent from its own bytes.
    currentPromise_.swap(taken_.front());
    taken_.clear();
    currentMessage_ = currentPromise_->getRequest();
    bytesWritten_ = 0;
    currentFrameLength_ = currentMessage_->getFrameLength();
    return true;
  }
  if (sendBuffer_.empty()) {
    sendBuffer_.resize(static_cast<size_t>(kSendBufferSize));
  }
  for (const boost::shared_ptr<CallPromise>& promise : taken_) {
    protocol::ClientMessage* message = promise->getRequest();
    const int32_t frameLength = message->getFrameLength();
    {
      util::LockGuard guard(promise->getRequestLock());
      message->copyTo(sendBuffer_.data() + sendEnd_, frameLength);
    }
    sendEnd_ += frameLength;
  }
  taken_.clear();
  return true;
}

bool WriteHandler::sendPending() {
  if (sendBegin_ < sendEnd_) {
    sendBegin_ += connection_.getSocket().send(sendBuffer_.data() + sendBegin_, sendEnd_ - sendBegin_);
    if (sendBegin_ < sendEnd_) {
      return false;
    }
    sendBegin_ = 0;
    sendEnd_ = 0;
    return true;
  }
  if (currentMessage_ != nullptr) {
    {
      util::LockGuard guard(currentPromise_->getRequestLock());
      bytesWritten_ += currentMessage_->writeTo(connection_.getSocket(), bytesWritten_, currentFrameLength_);
    }
    if (bytesWritten_ < currentFrameLength_) {
      return false;
    }
    currentMessage_ = nullptr;
    currentPromise_.reset();
  }
  return true;
}

void WriteHandler::handle() {
  writeLock_.lock();
  std::string failure;
  failure.swap(failure_);
  if (!failure.empty()) {
    // A caller's send failed: reported here, on the selector thread.
    writeLock_.unlock();
  } else {
    switch (drainAndRelease(&failure, kGathersPerTask)) {
      case Drain::kDrained:
        return;
      case Drain::kQueued:
        scheduleTask();
        return;
      case Drain::kWouldBlock:
        registerHandler();
        return;
      case Drain::kFailed:
        break;
    }
  }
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
