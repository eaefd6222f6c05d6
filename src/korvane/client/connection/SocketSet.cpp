// The watched-descriptor set of a selector.
#include "korvane/client/connection/SocketSet.h"

#include "korvane/client/Socket.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

// Stores the descriptor number, not the pointer, so the set does not depend on the Socket's
// lifetime. Inserting a number twice leaves one entry.
void SocketSet::insertSocket(const Socket* socket) {
  const int socketId = socket->getSocketId();
  if (socketId < 0) {
    char message[200];
    util::snprintf(message, sizeof(message),
                   "[SocketSet::insertSocket] Socket id:%d, Should be 0 or greater than 0.", socketId);
    util::ILogger::getLogger()->warning(message);
    return;
  }
  util::LockGuard guard(accessLock_);
  sockets_.insert(socketId);
}

void SocketSet::removeSocket(const Socket* socket) { removeSocketId(socket->getSocketId()); }

// An absent or negative id is harmless and is noted only at the finest level, after the lock has
// been released.
void SocketSet::removeSocketId(int socketId) {
  if (socketId >= 0) {
    util::LockGuard guard(accessLock_);
    if (sockets_.erase(socketId) > 0) {
      return;
    }
  }
  util::ILogger* logger = util::ILogger::getLogger();
  if (logger->isFinestEnabled()) {
    char message[200];
    util::snprintf(message, sizeof(message),
                   "[SocketSet::removeSocket] Socket with id %d  was not found among the sockets.", socketId);
    logger->finest(message);
  }
}

// Appends without clearing, so several sets can share one list, and returns this set's own count.
// OutSelector uses that as a boundary: with 1 wake-up socket and 3 connections, index 0 is the
// wake-up and 1 to 3 are connections.
size_t SocketSet::fillPollFds(std::vector<struct pollfd>& pollFds, short events) {
  util::LockGuard guard(accessLock_);
  for (std::set<int>::const_iterator it = sockets_.begin(); it != sockets_.end(); ++it) {
    struct pollfd entry;
    entry.fd = *it;
    entry.events = events;
    entry.revents = 0;
    pollFds.push_back(entry);
  }
  return sockets_.size();
}

// The answer holds only for the moment of the call; another thread may change the set right after.
bool SocketSet::contains(int socketId) {
  util::LockGuard guard(accessLock_);
  return sockets_.count(socketId) > 0;
}

size_t SocketSet::size() {
  util::LockGuard guard(accessLock_);
  return sockets_.size();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
