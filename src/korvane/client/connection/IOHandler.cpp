// Registration of a connection's handler with its selector, and the reaction to socket failures.
#include "korvane/client/connection/IOHandler.h"

#include <sstream>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/IOSelector.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

IOHandler::IOHandler(Connection& connection, IOSelector& ioSelector)
    : ioSelector_(ioSelector), connection_(connection) {}

IOHandler::~IOHandler() {}

void IOHandler::registerSocket() {
  // The task shares the connection's ownership, so it cannot outlive the connection it works on.
  boost::shared_ptr<ListenerTask> task(connection_.shared_from_this(), this);
  ioSelector_.addTask(task);
  ioSelector_.wakeUp();
}

void IOHandler::registerHandler() {
  if (!connection_.live) {
    return;
  }
  ioSelector_.addSocket(connection_.getSocket());
  // A close that ran meanwhile has already deregistered; take the socket out again.
  if (!connection_.live) {
    ioSelector_.removeSocket(connection_.getSocket());
  }
}

void IOHandler::deRegisterSocket() {
  ioSelector_.cancelTask(this);
  ioSelector_.removeSocket(connection_.getSocket());
}

void IOHandler::handleSocketException(const std::string& cause) {
  const Address& endpoint = connection_.getRemoteEndpoint();
  std::vector<char> message(cause.size() + endpoint.getHost().size() + 150);
  util::snprintf(message.data(), message.size(),
                 "[IOHandler::handleSocketException] Closing socket to endpoint %s:%d, Cause:%s\n",
                 endpoint.getHost().c_str(), static_cast<int>(endpoint.getPort()), cause.c_str());
  util::ILogger::getLogger()->warning(message.data());
  connection_.close();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
