// The narrow door to a client's internals for tests: its context, and a client that starts nothing.
#ifndef KORVANE_TESTS_UNIT_CLIENT_KORVANECLIENTTESTPEER_H_
#define KORVANE_TESTS_UNIT_CLIENT_KORVANECLIENTTESTPEER_H_

#include <memory>

#include "korvane/client/KorvaneClient.h"

namespace korvane {
namespace client {

class KorvaneClientTestPeer {
 public:
  static spi::ClientContext& context(KorvaneClient& client) { return client.clientContext_; }

  // A client with every member built and none started: no thread runs and nothing connects, so that one
  // service can be driven without a cluster. `config` is copied.
  static std::unique_ptr<KorvaneClient> unstarted(ClientConfig& config) {
    return std::unique_ptr<KorvaneClient>(new KorvaneClient(config, KorvaneClient::Unstarted()));
  }
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_CLIENT_KORVANECLIENTTESTPEER_H_
