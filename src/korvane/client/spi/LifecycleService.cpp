// Starting and stopping the client's services in order, and lifecycle events.
#include "korvane/client/spi/LifecycleService.h"

#include <algorithm>
#include <string>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/LifecycleListener.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/spi/PartitionService.h"
#include "korvane/util/BuildInfo.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/UserCode.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {

// Builds the log line for the STARTING event from the build's commit date and id.
std::string startingLine() {
  std::string date = KORVANE_GIT_COMMIT_DATE;
  // Rewrites the date in place, so this has to come before the line is formatted.
  util::gitDateToKorvaneLogDate(date);
  std::string revision = KORVANE_GIT_COMMIT_ID;
  // The id may come with quotation marks inside it. remove() shifts the kept characters forward
  // and erase() cuts off the leftover tail, so "ab12" in quotes becomes plain ab12.
  revision.erase(std::remove(revision.begin(), revision.end(), '"'), revision.end());
  char buffer[100];
  util::snprintf(buffer, sizeof(buffer), "(%s:%s) LifecycleService::LifecycleEvent STARTING", date.c_str(),
                 revision.c_str());
  return buffer;
}

}  // namespace

LifecycleService::LifecycleService(ClientContext& clientContext, const ClientConfig& clientConfig)
    : clientContext_(clientContext), listeners_(clientConfig.getLifecycleListeners()), active_(false) {}

// Stops at the first service that fails to start. Those started before it keep running and active_
// stays true, so it takes a shutdown() to stop them; no STARTED event is fired in that case.
bool LifecycleService::start() {
  fireLifecycleEvent(LifecycleEvent(LifecycleEvent::STARTING));
  // Set before the services start, because shutdown() does nothing while this is false and could
  // not clean up after a failed start.
  active_ = true;
  if (!clientContext_.getConnectionManager().start()) {
    return false;
  }
  if (!clientContext_.getClusterService().start()) {
    return false;
  }
  if (!clientContext_.getInvocationService().start()) {
    return false;
  }
  if (!clientContext_.getPartitionService().start()) {
    return false;
  }
  fireLifecycleEvent(LifecycleEvent(LifecycleEvent::STARTED));
  return true;
}

void LifecycleService::shutdown() {
  // Of several callers, one switches the flag and goes on; the others, and a call before start(),
  // return at once, without waiting for the services to stop.
  if (!active_.compareAndSet(true, false)) {
    return;
  }
  fireLifecycleEvent(LifecycleEvent(LifecycleEvent::SHUTTING_DOWN));
  clientContext_.getInvocationService().shutdown();
  clientContext_.getPartitionService().shutdown();
  clientContext_.getClusterService().shutdown();
  // Connections go last, after the services that were started on top of them.
  clientContext_.getConnectionManager().shutdown();
  fireLifecycleEvent(LifecycleEvent(LifecycleEvent::SHUTDOWN));
}

// Already true while the services are still starting, so it does not mean that STARTED was
// reached.
bool LifecycleService::isRunning() { return active_; }

// The raw pointer is used for later events, so the listener must stay alive until it is removed.
void LifecycleService::addLifecycleListener(LifecycleListener* lifecycleListener) {
  util::LockGuard guard(listenerLock_);
  listeners_.insert(lifecycleListener);
}

// Returns false if the listener was not registered. Waits for an event being delivered on another
// thread, since delivery holds the same lock.
bool LifecycleService::removeLifecycleListener(LifecycleListener* lifecycleListener) {
  util::LockGuard guard(listenerLock_);
  return listeners_.erase(lifecycleListener) == 1;
}

// Holds the lock through all callbacks, so the set cannot change under the loop, but a slow
// listener delays other events and registrations.
void LifecycleService::fireLifecycleEvent(const LifecycleEvent& lifecycleEvent) {
  util::LockGuard guard(listenerLock_);
  util::ILogger* logger = util::ILogger::getLogger();
  switch (lifecycleEvent.getState()) {
    case LifecycleEvent::STARTING:
      logger->info(startingLine());
      break;
    case LifecycleEvent::STARTED:
      logger->info("LifecycleService::LifecycleEvent STARTED");
      break;
    case LifecycleEvent::SHUTTING_DOWN:
      logger->info("LifecycleService::LifecycleEvent SHUTTING_DOWN");
      break;
    case LifecycleEvent::SHUTDOWN:
      logger->info("LifecycleService::LifecycleEvent SHUTDOWN");
      break;
    case LifecycleEvent::CLIENT_CONNECTED:
      logger->info("LifecycleService::LifecycleEvent CLIENT_CONNECTED");
      break;
    case LifecycleEvent::CLIENT_DISCONNECTED:
      logger->info("LifecycleService::LifecycleEvent CLIENT_DISCONNECTED");
      break;
    // A state without its own case is not logged, yet the listeners below still receive it.
    default:
      break;
  }
  for (LifecycleListener* listener : listeners_) {
    // Wrapped one listener at a time, so that a failing one does not keep the event from the rest
    // or break off a start or shutdown.
    util::callUserCodeOrWarn(
        "LifecycleListener", [&] { listener->lifecycleStateChanged(lifecycleEvent); },
        [] { return "[LifecycleService::fireLifecycleEvent] A lifecycle listener failed: "; });
  }
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
