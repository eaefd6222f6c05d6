// Building, starting and shutting down a client.
#include "korvane/client/KorvaneClient.h"

#include <exception>
#include <sstream>

#include "korvane/client/LoadBalancer.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/BuildInfo.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {

namespace {

// Shuts down on a failure path: the failure being reported matters more than one of the shut-down.
void shutdownQuietly(spi::LifecycleService& lifecycleService) {
  try {
    lifecycleService.shutdown();
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->severe(std::string("KorvaneClient shut-down failed: ") + e.what());
  } catch (std::exception& e) {
    util::ILogger::getLogger()->severe(std::string("KorvaneClient shut-down failed: ") + e.what());
  }
}

}  // namespace

// Builds every part but starts nothing. The public constructor delegates here, so the object
// counts as constructed once this returns, and the destructor runs even if the public constructor
// then throws. Members are initialised in the order the class declares them: clientConfig_ has to
// come before those that read it, and clientContext_ before those that take it.
KorvaneClient::KorvaneClient(ClientConfig& config, Unstarted)
    : clientConfig_(config),
      clientProperties_(clientConfig_),
      clientContext_(*this),
      lifecycleService_(clientContext_, clientConfig_),
      serializationService_(clientConfig_.getSerializationConfig()),
      connectionManager_(clientContext_, clientConfig_.isSmart()),
      clusterService_(clientContext_),
      partitionService_(clientContext_),
      invocationService_(clientContext_),
      serverListenerService_(clientContext_),
      cluster_(clusterService_),
      topicRingbufferPrefix_("_kv_rb_") {}

// Either leaves a started client or throws. Both failure paths, an exception and a plain false
// from start(), shut the lifecycle service down before they report.
KorvaneClient::KorvaneClient(ClientConfig& config) : KorvaneClient(config, Unstarted()) {
  std::ostringstream prefix;
  prefix << "[KorvaneCppClient" << KORVANE_VERSION_TEXT << "] [" << clientConfig_.getGroupConfig().getName()
         << "]";
  // Set before the start, so that messages logged while starting already carry the version and the
  // group name.
  util::ILogger::getLogger()->setPrefix(prefix.str());
  LoadBalancer* loadBalancer = clientConfig_.getLoadBalancer();
  bool started = false;
  try {
    started = lifecycleService_.start();
    if (started) {
      // The balancer gets the cluster only after a successful start; when start() returns false it
      // is left untouched.
      loadBalancer->init(cluster_);
    }
  } catch (...) {
    // Threads are running now; none may outlive the members they use.
    shutdownQuietly(lifecycleService_);
    // Passes on the original exception. The destructor follows, because the delegated constructor
    // has finished, so lifecycleService_.shutdown() is called a second time here and must bear
    // that.
    throw;
  }
  if (!started) {
    shutdownQuietly(lifecycleService_);
    throw exception::IllegalStateException("KorvaneClient", "KorvaneClient could not be started!");
  }
}

// Also runs after an explicit shutdown(), which makes a repeated call normal. Destructors are
// noexcept by default: an exception that left this one would end the process, hence the final
// catch-all.
KorvaneClient::~KorvaneClient() {
  try {
    lifecycleService_.shutdown();
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->severe(std::string("KorvaneClient shut-down failed: ") + e.what());
  } catch (std::exception& e) {
    util::ILogger::getLogger()->severe(std::string("KorvaneClient shut-down failed: ") + e.what());
  } catch (...) {
    util::ILogger::getLogger()->severe("KorvaneClient shut-down failed.");
  }
}

// Unlike the destructor, lets a failure of the shut-down reach the caller.
void KorvaneClient::shutdown() { lifecycleService_.shutdown(); }

ClientConfig& KorvaneClient::getClientConfig() { return clientConfig_; }

Cluster& KorvaneClient::getCluster() { return cluster_; }

void KorvaneClient::addLifecycleListener(LifecycleListener* lifecycleListener) {
  lifecycleService_.addLifecycleListener(lifecycleListener);
}

bool KorvaneClient::removeLifecycleListener(LifecycleListener* lifecycleListener) {
  return lifecycleService_.removeLifecycleListener(lifecycleListener);
}

// Builds a new proxy on each call, as the getters below do. It is given a pointer to this client's
// own context, so it must not be used once the client is destroyed.
IdGenerator KorvaneClient::getIdGenerator(const std::string& name) {
  return IdGenerator(name, &clientContext_);
}

IAtomicLong KorvaneClient::getIAtomicLong(const std::string& name) {
  return IAtomicLong(name, &clientContext_);
}

ICountDownLatch KorvaneClient::getICountDownLatch(const std::string& name) {
  return ICountDownLatch(name, &clientContext_);
}

ISemaphore KorvaneClient::getISemaphore(const std::string& name) { return ISemaphore(name, &clientContext_); }

ILock KorvaneClient::getILock(const std::string& name) { return ILock(name, &clientContext_); }

// Returned as prvalues: a transaction context is neither copied nor moved.
TransactionContext KorvaneClient::newTransactionContext() {
  return newTransactionContext(TransactionOptions());
}

// Construction already asks the connection manager for a connection, so this call can fail before
// beginTransaction() is reached. The context also refers to clientContext_, and the client must
// outlive it.
TransactionContext KorvaneClient::newTransactionContext(const TransactionOptions& options) {
  return TransactionContext(clientContext_, options);
}

}  // namespace client
}  // namespace korvane
