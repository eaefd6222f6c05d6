// The read pass: poll the connections' sockets and the wake-up socket, read every ready connection.
#include "korvane/client/connection/InSelector.h"

#include <errno.h>
#include <poll.h>

#include <cstring>
#include <string>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionLookup.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {
namespace connection {

InSelector::InSelector(ConnectionLookup& connectionManager) : IOSelector(connectionManager) {}

InSelector::~InSelector() {}

// The wake-up socket can share the connections' set because both are polled for reading.
bool InSelector::start() { return initListenSocket(socketSet_); }

// The descriptor list is rebuilt from the set on each pass, so a socket added during a poll is
// watched from the next pass on.
void InSelector::listenInternal() {
  pollFds_.clear();
  socketSet_.fillPollFds(pollFds_, POLLIN);
  errno = 0;
  int n = ::poll(pollFds_.data(), static_cast<nfds_t>(pollFds_.size()), selectTimeoutMillis_);
  if (n == 0) {
    return;
  }
  if (n < 0) {
    const int error = errno;
    const std::string text = std::string("Exception InSelector::listen => ") + std::strerror(error);
    if (error == EINTR || error == EBADF) {
      util::ILogger::getLogger()->finest(text);
    } else {
      util::ILogger::getLogger()->severe(text);
    }
    return;
  }
  for (size_t i = 0; i < pollFds_.size() && n > 0; ++i) {
    const struct pollfd& entry = pollFds_[i];
    if (entry.revents == 0) {
      continue;
    }
    // poll returned the number of entries with events, so the loop can stop once that many are
    // seen: with 2 ready among 50, nothing after the second is examined.
    --n;
    if (entry.fd == wakeUpListenerSocketId_) {
      drainWakeUp();
      continue;
    }
    // Left in the set, such a descriptor would make every later poll return immediately.
    if (entry.revents & POLLNVAL) {
      // A descriptor that is no longer open can belong to no connection.
      socketSet_.removeSocketId(entry.fd);
      continue;
    }
    // Errors and hang-ups also reach the read handler, whose receive finds out what happened. The
    // shared pointer keeps the connection alive while it is handled.
    boost::shared_ptr<Connection> connection = connectionManager_.getConnectionIfAvailable(entry.fd);
    if (connection) {
      connection->getReadHandler().handle();
    }
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
