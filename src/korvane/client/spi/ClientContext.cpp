// The service locator of one client.
#include "korvane/client/spi/ClientContext.h"

#include "korvane/client/KorvaneClient.h"

namespace korvane {
namespace client {
namespace spi {

// Keeps a reference only, so the client must outlive this context and whatever was obtained
// through it.
ClientContext::ClientContext(KorvaneClient& client) : client_(client) {}

serialization::pimpl::SerializationService& ClientContext::getSerializationService() {
  return client_.serializationService_;
}

ClusterService& ClientContext::getClusterService() { return client_.clusterService_; }

InvocationService& ClientContext::getInvocationService() { return client_.invocationService_; }

// The configuration itself, not a copy. InvocationService reads it and the client properties in
// its constructor, so the client must have built both before that service.
ClientConfig& ClientContext::getClientConfig() { return client_.clientConfig_; }

PartitionService& ClientContext::getPartitionService() { return client_.partitionService_; }

LifecycleService& ClientContext::getLifecycleService() { return client_.lifecycleService_; }

// InvocationService calls this only while it is open, since the listener service is destroyed
// before it.
ServerListenerService& ClientContext::getServerListenerService() { return client_.serverListenerService_; }

connection::ConnectionManager& ClientContext::getConnectionManager() { return client_.connectionManager_; }

ClientProperties& ClientContext::getClientProperties() { return client_.clientProperties_; }

Cluster& ClientContext::getCluster() { return client_.cluster_; }

}  // namespace spi
}  // namespace client
}  // namespace korvane
