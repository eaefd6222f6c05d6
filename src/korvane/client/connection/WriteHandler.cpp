// The write path of an ordinary connection: one task per burst, non-blocking sends resumed where they
// stopped.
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
  {
    util::LockGuard guard(queueLock_);
    writeQueue_.push_back(promise);
  }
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
  if (currentMessage_ == nullptr && !takeNext()) {
    ready_ = true;
    return;
  }
  std::string failure;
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
    if (bytesWritten_ < currentFrameLength_) {
      ready_ = false;
      registerHandler();
      return;
    }
    if (!takeNext()) {
      ready_ = false;
      registerHandler();
      return;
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
