// A connection attempt shared by the callers that need the same member.
#include "korvane/client/connection/ConnectionAttempt.h"

#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace connection {

ConnectionAttempt::ConnectionAttempt(const std::string& address)
    : address_(address), done_(false), failed_(false), joined_(0) {}

ConnectionAttempt::~ConnectionAttempt() {}

void ConnectionAttempt::join() {
  util::LockGuard guard(mutex_);
  ++joined_;
}

int ConnectionAttempt::joined() {
  util::LockGuard guard(mutex_);
  return joined_;
}

void ConnectionAttempt::succeed(const boost::shared_ptr<Connection>& connection) {
  util::LockGuard guard(mutex_);
  if (done_) {
    return;
  }
  connection_ = connection;
  done_ = true;
  completed_.notify_all();
}

void ConnectionAttempt::fail(std::exception_ptr error) {
  // A copy of the attempt's own, which no thread has caught: the waiters raise copies of it under the mutex,
  // and only the attempt's destruction frees it.
  std::exception_ptr copy;
  try {
    std::rethrow_exception(error);
  } catch (exception::IException& e) {
    try {
      e.raise();
    } catch (exception::IException&) {
      copy = std::current_exception();
    }
  } catch (...) {
    // Another kind (the maker's cancellation, say) is the maker's alone; the waiters learn only the failure.
  }
  util::LockGuard guard(mutex_);
  if (done_) {
    return;
  }
  error_ = copy;
  failed_ = true;
  done_ = true;
  completed_.notify_all();
}

boost::shared_ptr<Connection> ConnectionAttempt::await() {
  util::LockGuard guard(mutex_);
  while (!done_) {
    completed_.waitCancellably(mutex_, -1);
  }
  if (!failed_) {
    return connection_;
  }
  if (error_) {
    try {
      std::rethrow_exception(error_);
    } catch (exception::IException& e) {
      e.raise();
    }
  }
  throw exception::IOException("ConnectionManager::getOrConnectResolved",
                               "The attempt to connect to " + address_ + " ended without a result");
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
