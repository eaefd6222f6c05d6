// One background thread that runs, in the order handed over, the client's work that must not wait on the
// I/O threads: resends, listener re-registrations and the short waits before them.
#ifndef KORVANE_CLIENT_SPI_IMPL_CLIENTEXECUTOR_H_
#define KORVANE_CLIENT_SPI_IMPL_CLIENTEXECUTOR_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "korvane/util/ConditionVariable.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class Thread;
struct ThreadArgs;
}  // namespace util
namespace client {
namespace spi {
namespace impl {

// Tasks run one at a time on the executor's thread, in the order they became due (a delayed task becomes
// due when its delay has passed). A task that throws is logged at WARNING; the executor goes on.
//
// Shut-down stops accepting work and cancels the thread (so a sleep inside the running task ends), makes
// every delayed task due at once, runs what is queued and joins. Tasks must therefore finish quickly once
// their owner has closed: the invocation service's tasks fail their calls instead of resending them.
class ClientExecutor {
 public:
  typedef std::function<void()> Task;

  // The thread name used by the invocation service's executor.
  static const char* const kThreadName;

  explicit ClientExecutor(const std::string& threadName);
  // Shuts down when still running.
  ~ClientExecutor();

  ClientExecutor(const ClientExecutor&) = delete;
  ClientExecutor& operator=(const ClientExecutor&) = delete;

  // Starts the thread; true when this call started it, false also when the system could not create it (the
  // executor then refuses every task). A stopped executor cannot be started again.
  bool start();

  // Queues `task`; false (task not queued) when the executor is not running. Any thread.
  bool execute(const Task& task);
  // Queues `task` to become due after `delayMillis`; false when the executor is not running. Any thread.
  bool schedule(int64_t delayMillis, const Task& task);

  // See the class comment. From any thread but the executor's own (there it only stops accepting work).
  void shutdown();

  // Whether the calling thread is this executor's thread.
  bool isExecutorThread() const;

  // Whether the calling thread is one on which the client must not wait or resend: "kv.inListener",
  // "kv.outListener", "kv.heartbeater" or "kv.clusterListenerThread".
  static bool isNoWaitThread();

 private:
  struct Entry {
    int64_t dueMillis;
    Task task;
  };

  static void staticRun(util::ThreadArgs& args);
  void run();
  // Takes the next due task, waiting for one; false when stopped and nothing is left.
  bool takeNext(Task& task);

  const std::string threadName_;
  util::Mutex lock_;
  util::ConditionVariable condition_;
  std::deque<Entry> queue_ KORVANE_GUARDED_BY(lock_);
  bool accepting_ KORVANE_GUARDED_BY(lock_);
  bool stopping_ KORVANE_GUARDED_BY(lock_);
  bool started_ KORVANE_GUARDED_BY(lock_);
  std::unique_ptr<util::Thread> thread_;
};

}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_IMPL_CLIENTEXECUTOR_H_
