// A unit of work that another thread queues for a selector thread.
#ifndef KORVANE_CLIENT_CONNECTION_LISTENERTASK_H_
#define KORVANE_CLIENT_CONNECTION_LISTENERTASK_H_

namespace korvane {
namespace client {
namespace connection {

// Queued as a shared pointer that keeps the task's owner (its connection) alive until the task has run or
// was cancelled, so a queued task never outlives what it works on.
class ListenerTask {
 public:
  // Runs on the selector thread, outside every selector lock.
  virtual void run() = 0;
  virtual ~ListenerTask() = default;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_LISTENERTASK_H_
