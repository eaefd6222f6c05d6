// How a selector finds the connection that owns a ready descriptor.
#ifndef KORVANE_CLIENT_CONNECTION_CONNECTIONLOOKUP_H_
#define KORVANE_CLIENT_CONNECTION_CONNECTIONLOOKUP_H_

#include <boost/shared_ptr.hpp>

namespace korvane {
namespace client {
namespace connection {

class Connection;

// Implemented by the ConnectionManager; called on the selector threads.
class ConnectionLookup {
 public:
  // A shared reference to the filed connection whose socket is `socketId`; empty when none is filed or
  // the manager has shut down.
  virtual boost::shared_ptr<Connection> getConnectionIfAvailable(int socketId) = 0;

 protected:
  ~ConnectionLookup() = default;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CONNECTIONLOOKUP_H_
