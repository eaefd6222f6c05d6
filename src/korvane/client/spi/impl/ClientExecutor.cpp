// The background thread for work that must not wait on the I/O threads.
#include "korvane/client/spi/impl/ClientExecutor.h"

#include <utility>

#include "korvane/client/exception/IException.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {

namespace {

// The executor whose thread is the calling thread, if any.
thread_local const ClientExecutor* tlsCurrentExecutor = nullptr;

const char* const kNoWaitThreadNames[] = {"kv.inListener", "kv.outListener", "kv.heartbeater",
                                          "kv.clusterListenerThread"};

}  // namespace

const char* const ClientExecutor::kThreadName = "kv.clientExecutor";

ClientExecutor::ClientExecutor(const std::string& threadName)
    : threadName_(threadName), accepting_(false), stopping_(false), started_(false) {}

ClientExecutor::~ClientExecutor() { shutdown(); }

bool ClientExecutor::start() {
  {
    util::LockGuard guard(lock_);
    if (started_) {
      return false;
    }
    started_ = true;
    accepting_ = true;
  }
  thread_.reset(new util::Thread(threadName_, staticRun, this));
  if (!thread_->isStarted()) {
    // Nothing would ever run what is handed over: refuse it, so that callers fail instead of waiting.
    util::LockGuard guard(lock_);
    accepting_ = false;
    return false;
  }
  return true;
}

bool ClientExecutor::execute(const Task& task) { return schedule(0, task); }

bool ClientExecutor::schedule(int64_t delayMillis, const Task& task) {
  const int64_t due = util::monotonicTimeMillis() + (delayMillis > 0 ? delayMillis : 0);
  util::LockGuard guard(lock_);
  if (!accepting_) {
    return false;
  }
  // Ordered by due time; equal times keep the order in which they were handed over.
  std::deque<Entry>::iterator position = queue_.end();
  while (position != queue_.begin() && (position - 1)->dueMillis > due) {
    --position;
  }
  queue_.insert(position, Entry{due, task});
  condition_.notify_all();
  return true;
}

void ClientExecutor::shutdown() {
  bool joinThread = false;
  {
    util::LockGuard guard(lock_);
    accepting_ = false;
    if (started_ && !stopping_) {
      stopping_ = true;
      joinThread = true;
    }
    condition_.notify_all();
  }
  if (!joinThread || isExecutorThread() || !thread_) {
    return;
  }
  // Ends a sleep inside the running task (such as a retry wait) at once.
  thread_->cancel();
  thread_->join();
}

bool ClientExecutor::isExecutorThread() const { return tlsCurrentExecutor == this; }

bool ClientExecutor::isNoWaitThread() {
  util::Thread* current = util::Thread::current();
  if (current == nullptr) {
    return false;
  }
  const std::string name = current->getThreadName();
  for (const char* noWaitName : kNoWaitThreadNames) {
    if (name == noWaitName) {
      return true;
    }
  }
  return false;
}

void ClientExecutor::staticRun(util::ThreadArgs& args) { static_cast<ClientExecutor*>(args.firstArg)->run(); }

void ClientExecutor::run() {
  tlsCurrentExecutor = this;
  Task task;
  while (takeNext(task)) {
    try {
      task();
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(threadName_ + " task failed: " + e.what());
    } catch (std::exception& e) {
      util::ILogger::getLogger()->warning(threadName_ + " task failed: " + e.what());
    } catch (util::ThreadCancelled&) {
      // Shut-down cut a wait short; the remaining tasks still run, quickly, to fail their calls.
    }
    task = Task();
  }
  tlsCurrentExecutor = nullptr;
}

bool ClientExecutor::takeNext(Task& task) {
  util::LockGuard guard(lock_);
  while (true) {
    if (queue_.empty()) {
      if (stopping_) {
        return false;
      }
      condition_.wait(lock_);
      continue;
    }
    const int64_t now = util::monotonicTimeMillis();
    if (stopping_ || queue_.front().dueMillis <= now) {
      task = std::move(queue_.front().task);
      queue_.pop_front();
      return true;
    }
    condition_.waitForMillis(lock_, queue_.front().dueMillis - now);
  }
}

}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
