// The write selector: runs on "kv.outListener" and calls the write handler of every writable connection.
#ifndef KORVANE_CLIENT_CONNECTION_OUTSELECTOR_H_
#define KORVANE_CLIENT_CONNECTION_OUTSELECTOR_H_

#include "korvane/client/connection/IOSelector.h"
#include "korvane/client/connection/SocketSet.h"

namespace korvane {
namespace client {
namespace connection {

// Watches only the sockets of connections that wait to write; a socket leaves the set before its handler
// runs and rejoins when the handler registers it again.
class OutSelector : public IOSelector {
 public:
  explicit OutSelector(ConnectionLookup& connectionManager);
  ~OutSelector() override;

  // Makes the wake-up pair; its reading end is watched apart from the write set.
  bool start() override;

 protected:
  void listenInternal() override;

 private:
  SocketSet wakeUpSocketSet_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_OUTSELECTOR_H_
