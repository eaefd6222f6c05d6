// The running state of one client: starts and stops its services in order and delivers lifecycle events.
#ifndef KORVANE_CLIENT_SPI_LIFECYCLESERVICE_H_
#define KORVANE_CLIENT_SPI_LIFECYCLESERVICE_H_

#include <set>

#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {

class ClientConfig;
class LifecycleEvent;
class LifecycleListener;

namespace spi {

class ClientContext;

class LifecycleService {
 public:
  // Copies the configuration's lifecycle listeners (borrowed); not active.
  LifecycleService(ClientContext& clientContext, const ClientConfig& clientConfig);

  LifecycleService(const LifecycleService&) = delete;
  LifecycleService& operator=(const LifecycleService&) = delete;

  // Fires STARTING, becomes active, then starts the connection manager, cluster service, invocation service
  // and partition service in that order; the first that fails ends it with false (the caller then runs
  // shutdown). Fires STARTED and returns true. On the thread that builds the client.
  bool start();

  // Only the first call after a start acts: fires SHUTTING_DOWN, shuts the invocation, partition, cluster
  // and connection services down in that order, fires SHUTDOWN. Any thread but a listener callback.
  void shutdown();

  // Whether the client runs (from inside `start` until `shutdown` begins). Any thread.
  bool isRunning();

  // The listener is borrowed; a pointer already filed is ignored.
  void addLifecycleListener(LifecycleListener* lifecycleListener);
  // True when the listener was filed.
  bool removeLifecycleListener(LifecycleListener* lifecycleListener);

  // Logs the state change at INFO and calls every listener in ascending pointer order, under the listener
  // mutex. A listener's exception ends the delivery and passes to the caller.
  void fireLifecycleEvent(const LifecycleEvent& lifecycleEvent);

 private:
  ClientContext& clientContext_;
  std::set<LifecycleListener*> listeners_ KORVANE_GUARDED_BY(listenerLock_);
  util::Mutex listenerLock_;
  util::AtomicBoolean active_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_LIFECYCLESERVICE_H_
