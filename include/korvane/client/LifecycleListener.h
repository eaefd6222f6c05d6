// Interface of the application objects that follow a client's lifecycle.
#ifndef KORVANE_CLIENT_LIFECYCLELISTENER_H_
#define KORVANE_CLIENT_LIFECYCLELISTENER_H_

namespace korvane {
namespace client {

class LifecycleEvent;

// Implemented by the application; the library borrows listeners and never deletes them. Called while the
// lifecycle service holds its (non-recursive) listener mutex: on the thread that starts or shuts the client
// down (STARTING, STARTED, SHUTTING_DOWN, SHUTDOWN) and on "kv.clusterListenerThread" (CLIENT_CONNECTED,
// CLIENT_DISCONNECTED). A callback must not add or remove lifecycle listeners nor shut the client down.
// Whatever a callback throws, of any type, is logged at WARNING; the other listeners still get the event.
class LifecycleListener {
 public:
  virtual void lifecycleStateChanged(const LifecycleEvent& lifecycleEvent) = 0;
  virtual ~LifecycleListener() = default;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_LIFECYCLELISTENER_H_
