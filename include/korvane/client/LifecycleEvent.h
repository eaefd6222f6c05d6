// The state changes of a client that lifecycle listeners receive.
#ifndef KORVANE_CLIENT_LIFECYCLEEVENT_H_
#define KORVANE_CLIENT_LIFECYCLEEVENT_H_

namespace korvane {
namespace client {

class LifecycleEvent {
 public:
  enum LifeCycleState {
    STARTING = 0,
    STARTED = 1,
    SHUTTING_DOWN = 2,
    SHUTDOWN = 3,
    CLIENT_CONNECTED = 4,
    CLIENT_DISCONNECTED = 5
  };

  explicit LifecycleEvent(LifeCycleState state) : state_(state) {}

  LifeCycleState getState() const { return state_; }

 private:
  LifeCycleState state_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_LIFECYCLEEVENT_H_
