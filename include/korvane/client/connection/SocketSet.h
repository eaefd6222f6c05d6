// The descriptors a selector watches, turned into a poll list for each pass.
#ifndef KORVANE_CLIENT_CONNECTION_SOCKETSET_H_
#define KORVANE_CLIENT_CONNECTION_SOCKETSET_H_

#include <poll.h>

#include <set>
#include <vector>

#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
class Socket;

namespace connection {

// Any thread may insert or remove; the selector thread copies the set into its poll list once per pass.
// Any descriptor number is accepted (poll has no 1024 limit).
class SocketSet {
 public:
  SocketSet() = default;

  SocketSet(const SocketSet&) = delete;
  SocketSet& operator=(const SocketSet&) = delete;

  // Adds the socket's descriptor; a negative one is refused with a WARNING line. Adding one already present
  // changes nothing.
  void insertSocket(const Socket* socket);
  // Removes the socket's descriptor; an absent or negative one logs at FINEST.
  void removeSocket(const Socket* socket);
  // The same by descriptor.
  void removeSocketId(int socketId);
  // Appends one entry per descriptor, ascending, asking for `events`; returns how many were appended.
  size_t fillPollFds(std::vector<struct pollfd>& pollFds, short events);
  // Whether the descriptor is in the set.
  bool contains(int socketId);
  size_t size();

 private:
  std::set<int> sockets_ KORVANE_GUARDED_BY(accessLock_);
  util::Mutex accessLock_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_SOCKETSET_H_
