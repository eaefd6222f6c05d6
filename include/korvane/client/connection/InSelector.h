// The read selector: runs on "kv.inListener" and calls the read handler of every readable connection.
#ifndef KORVANE_CLIENT_CONNECTION_INSELECTOR_H_
#define KORVANE_CLIENT_CONNECTION_INSELECTOR_H_

#include "korvane/client/connection/IOSelector.h"

namespace korvane {
namespace client {
namespace connection {

class InSelector : public IOSelector {
 public:
  explicit InSelector(ConnectionLookup& connectionManager);
  ~InSelector() override;

  // Makes the wake-up pair; its reading end joins the watched set.
  bool start() override;

 protected:
  void listenInternal() override;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_INSELECTOR_H_
