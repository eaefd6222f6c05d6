// The write pass: poll the waiting connections' sockets for writability and the wake-up socket for reading.
#include "korvane/client/connection/OutSelector.h"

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

OutSelector::OutSelector(ConnectionLookup& connectionManager) : IOSelector(connectionManager) {}

OutSelector::~OutSelector() {}

bool OutSelector::start() { return initListenSocket(wakeUpSocketSet_); }

void OutSelector::listenInternal() {
  pollFds_.clear();
  const size_t wakeUpCount = wakeUpSocketSet_.fillPollFds(pollFds_, POLLIN);
  socketSet_.fillPollFds(pollFds_, POLLOUT);
  errno = 0;
  int n = ::poll(pollFds_.data(), static_cast<nfds_t>(pollFds_.size()), selectTimeoutMillis_);
  if (n == 0) {
    return;
  }
  if (n < 0) {
    const int error = errno;
    const std::string text = std::string("Exception OutSelector::listen => ") + std::strerror(error);
    if (error == EINTR) {
      util::ILogger::getLogger()->finest(text);
    } else {
      util::ILogger::getLogger()->severe(text);
    }
    return;
  }
  for (size_t i = 0; i < wakeUpCount; ++i) {
    if (pollFds_[i].revents != 0 && pollFds_[i].fd == wakeUpListenerSocketId_) {
      drainWakeUp();
      --n;
    }
  }
  for (size_t i = wakeUpCount; i < pollFds_.size() && n > 0; ++i) {
    const struct pollfd& entry = pollFds_[i];
    if (entry.revents == 0) {
      continue;
    }
    --n;
    boost::shared_ptr<Connection> connection = connectionManager_.getConnectionIfAvailable(entry.fd);
    // The socket leaves the write set until its handler registers it again; one with no filed connection
    // would otherwise be reported writable on every pass.
    socketSet_.removeSocketId(entry.fd);
    if (connection) {
      connection->getWriteHandler().handle();
    }
  }
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
