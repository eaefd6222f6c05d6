// The service locator of one client: every part that needs another part of the client goes through it.
#ifndef KORVANE_CLIENT_SPI_CLIENTCONTEXT_H_
#define KORVANE_CLIENT_SPI_CLIENTCONTEXT_H_

namespace korvane {
namespace client {

class Cluster;
class ClientConfig;
class ClientProperties;
class KorvaneClient;

namespace connection {
class ConnectionManager;
}
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace spi {

class ClusterService;
class InvocationService;
class LifecycleService;
class PartitionService;
class ServerListenerService;

// A member of its client, living exactly as long as it; never copied. Each getter returns the client's one
// instance by reference and never fails; a member may be used only once it is built (KorvaneClient lists
// the order). Any thread; no lock.
class ClientContext {
 public:
  explicit ClientContext(KorvaneClient& client);

  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  serialization::pimpl::SerializationService& getSerializationService();
  ClusterService& getClusterService();
  InvocationService& getInvocationService();
  // The client's own copy, not the caller's object.
  ClientConfig& getClientConfig();
  PartitionService& getPartitionService();
  LifecycleService& getLifecycleService();
  ServerListenerService& getServerListenerService();
  connection::ConnectionManager& getConnectionManager();
  ClientProperties& getClientProperties();
  Cluster& getCluster();

 private:
  KorvaneClient& client_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_CLIENTCONTEXT_H_
