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
    : address_(address), done_(false), joined_(0) {}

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
  util::LockGuard guard(mutex_);
  if (done_) {
    return;
  }
  error_ = error;
  done_ = true;
  completed_.notify_all();
}

boost::shared_ptr<Connection> ConnectionAttempt::await() {
  std::exception_ptr error;
  {
    util::LockGuard guard(mutex_);
    while (!done_) {
      completed_.waitCancellably(mutex_, -1);
    }
    if (!error_) {
      return connection_;
    }
    error = error_;
  }
  try {
    std::rethrow_exception(error);
  } catch (exception::IException& e) {
    e.raise();
  } catch (...) {
    // Another thread's cancellation or fault is not this caller's: it only learns that the attempt failed.
  }
  throw exception::IOException("ConnectionManager::getOrConnectResolved",
                               "The attempt to connect to " + address_ + " ended without a result");
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
