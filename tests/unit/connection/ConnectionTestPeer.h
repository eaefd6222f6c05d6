// Test door into Connection: a connection over an existing socket whose messages go to a given handler.
#ifndef KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_
#define KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_

#include <memory>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Socket.h"
#include "korvane/client/connection/Connection.h"

namespace korvane {
namespace client {
namespace connection {

class ConnectionTestPeer {
 public:
  // Closing the connection reaches neither a connection manager nor an invocation service.
  static boost::shared_ptr<Connection> make(std::unique_ptr<Socket> socket, InSelector& in, OutSelector& out,
                                            protocol::IMessageHandler& handler, bool owner) {
    return boost::shared_ptr<Connection>(new Connection(std::move(socket), in, out, handler, owner));
  }
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_CONNECTION_CONNECTIONTESTPEER_H_
