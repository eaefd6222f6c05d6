// Base of a connection's read and write handlers: registration with its selector and socket failures.
#ifndef KORVANE_CLIENT_CONNECTION_IOHANDLER_H_
#define KORVANE_CLIENT_CONNECTION_IOHANDLER_H_

#include <string>

#include "korvane/client/connection/ListenerTask.h"

namespace korvane {
namespace client {
namespace connection {

class Connection;
class IOSelector;

// A member of its Connection, living exactly as long as it. The selector reaches it only through a shared
// reference to that connection (a queued task or a table lookup), so it never runs on a destroyed one.
class IOHandler : public ListenerTask {
 public:
  // Borrows both; the selector outlives the connection.
  IOHandler(Connection& connection, IOSelector& ioSelector);
  ~IOHandler() override;

  IOHandler(const IOHandler&) = delete;
  IOHandler& operator=(const IOHandler&) = delete;

  // Called when the selector reports the socket ready; only on this handler's selector thread.
  virtual void handle() = 0;

  // Queues this handler as a task of its selector and wakes it. REQUIRES: the connection is held by a
  // shared pointer. Throws IOException when the wake-up fails (the task stays queued).
  void registerSocket();
  // Adds the connection's socket to the selector's set when the connection is live.
  void registerHandler();
  // Removes every queued occurrence of this handler and the socket from the selector's set.
  void deRegisterSocket();
  // Logs the WARNING line naming the endpoint and `cause`, then closes the connection.
  void handleSocketException(const std::string& cause);

 protected:
  IOSelector& ioSelector_;
  Connection& connection_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_IOHANDLER_H_
