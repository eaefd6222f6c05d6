// Base of the read and write selectors: task queue, watched sockets, loopback wake-up pair and the loop.
#ifndef KORVANE_CLIENT_CONNECTION_IOSELECTOR_H_
#define KORVANE_CLIENT_CONNECTION_IOSELECTOR_H_

#include <poll.h>

#include <deque>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/SocketSet.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
struct ThreadArgs;
}
namespace client {
class Socket;

namespace connection {

class ConnectionLookup;
class ListenerTask;

// One selector is served by one thread running `listen`. Other threads reach it only through `addTask`,
// `cancelTask`, `addSocket`, `removeSocket`, `wakeUp` and `shutdown`. Watches descriptors of any number
// (poll). The loop logs and survives the failures of tasks and handlers; it ends when `shutdown` was
// called (followed by `wakeUp`) or its thread was cancelled.
class IOSelector {
 public:
  // Borrows the lookup (the connection manager), which outlives the selector.
  explicit IOSelector(ConnectionLookup& connectionManager);
  // Closes the wake-up pair; queued tasks are released.
  virtual ~IOSelector();

  IOSelector(const IOSelector&) = delete;
  IOSelector& operator=(const IOSelector&) = delete;

  // Makes the wake-up pair; false (one SEVERE line) when it cannot be connected. Throws IOException when
  // the listening socket fails. Called before the thread starts.
  virtual bool start() = 0;

  // Thread entry: `listen` of the selector given as the first argument.
  static void staticListen(util::ThreadArgs& args);
  // The selector thread's loop.
  void listen();
  // Runs the tasks queued before the call, each outside the queue lock. A task queued meanwhile (one that
  // queues itself again to go on later) waits for the next pass, after the sockets had their turn.
  void processListenerQueue();

  // Queues `task` (which keeps its connection alive while queued). Any thread.
  void addTask(const boost::shared_ptr<ListenerTask>& task);
  // Removes every queued occurrence of `task`. Any thread.
  void cancelTask(ListenerTask* task);
  // Ends the selector's current wait with one 4-byte word. Any thread. Throws IOException (after a
  // WARNING line) when the word cannot be sent.
  void wakeUp();

  void addSocket(const Socket& socket);
  void removeSocket(const Socket& socket);

  // Makes the loop end at its next test; follow with `wakeUp` to end the current wait.
  void shutdown();
  bool isAlive() const { return isAlive_; }

  // Queued tasks (for tests and diagnostics).
  size_t taskCount();

 protected:
  static const int kSelectTimeoutMillis = 5000;

  // One poll pass over the watched sockets.
  virtual void listenInternal() = 0;

  // Makes the wake-up pair and adds its reading end to `wakeUpSocketSet`.
  bool initListenSocket(SocketSet& wakeUpSocketSet);
  // Drains one wake-up word from the sleeping socket.
  void drainWakeUp();

  int selectTimeoutMillis_;
  SocketSet socketSet_;
  int wakeUpListenerSocketId_;
  ConnectionLookup& connectionManager_;
  std::unique_ptr<Socket> sleepingSocket_;
  std::unique_ptr<Socket> wakeUpSocket_;
  // Reused by every pass; only the selector thread touches it.
  std::vector<struct pollfd> pollFds_;

 private:
  util::Mutex listenerQueueLock_;
  std::deque<boost::shared_ptr<ListenerTask> > listenerTasks_ KORVANE_GUARDED_BY(listenerQueueLock_);
  util::AtomicBoolean isAlive_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_IOSELECTOR_H_
