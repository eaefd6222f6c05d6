// The selector loop, its task queue and its loopback wake-up pair.
#include "korvane/client/connection/IOSelector.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <exception>
#include <string>

#include "korvane/client/Address.h"
#include "korvane/client/Socket.h"
#include "korvane/client/connection/IoThread.h"
#include "korvane/client/connection/ListenerTask.h"
#include "korvane/client/connection/ServerSocket.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

const int kWakeUpWord = 9;
// Foreign connections tolerated on the wake-up listener before giving up.
const int kMaxForeignPeers = 16;

// Only family, port and address are compared, because padding or other fields of the two
// structures may differ for the same endpoint. A family other than IPv4 or IPv6 never matches, so
// initListenSocket treats such a peer as foreign.
bool samePeer(const struct sockaddr_storage& left, const struct sockaddr_storage& right) {
  if (left.ss_family != right.ss_family) {
    return false;
  }
  if (left.ss_family == AF_INET) {
    const struct sockaddr_in& l = reinterpret_cast<const struct sockaddr_in&>(left);
    const struct sockaddr_in& r = reinterpret_cast<const struct sockaddr_in&>(right);
    return l.sin_port == r.sin_port && l.sin_addr.s_addr == r.sin_addr.s_addr;
  }
  if (left.ss_family == AF_INET6) {
    const struct sockaddr_in6& l = reinterpret_cast<const struct sockaddr_in6&>(left);
    const struct sockaddr_in6& r = reinterpret_cast<const struct sockaddr_in6&>(right);
    return l.sin6_port == r.sin6_port && std::memcmp(&l.sin6_addr, &r.sin6_addr, sizeof(l.sin6_addr)) == 0;
  }
  return false;
}

}  // namespace

// The id -1 matches no polled descriptor, since SocketSet refuses negative ids, until
// initListenSocket sets the real one.
IOSelector::IOSelector(ConnectionLookup& connectionManager)
    : selectTimeoutMillis_(kSelectTimeoutMillis),
      wakeUpListenerSocketId_(-1),
      connectionManager_(connectionManager),
      isAlive_(true) {}

IOSelector::~IOSelector() {
  isAlive_ = false;
  // Declared outside the locked block, so the tasks, and whatever they hold the last reference to,
  // are destroyed after the lock is released.
  std::deque<boost::shared_ptr<ListenerTask> > tasks;
  {
    util::LockGuard guard(listenerQueueLock_);
    tasks.swap(listenerTasks_);
  }
}

// Thread entry point: firstArg must be an IOSelector that outlives the thread.
void IOSelector::staticListen(util::ThreadArgs& args) { static_cast<IOSelector*>(args.firstArg)->listen(); }

// Marks the thread first, so that IoThread::checkMayBlock can refuse blocking calls made from
// callbacks on it. Each turn runs the queued tasks and then one poll pass of the subclass. An
// exception ends only the current turn; the loop goes on until shutdown or cancellation.
void IOSelector::listen() {
  IoThread::mark();
  util::Thread* self = util::Thread::current();
  while (isAlive_ && (self == nullptr || !self->isCancelled())) {
    try {
      processListenerQueue();
      // A task may have shut the selector down; without this test the thread could still sleep
      // through a whole poll timeout.
      if (!isAlive_) {
        break;
      }
      listenInternal();
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(std::string("Exception at IOSelector::listen() ") + e.what());
    } catch (std::exception& e) {
      // A failure of user code (an event listener) or of an allocation must not leave the client deaf.
      util::ILogger::getLogger()->warning(std::string("Exception at IOSelector::listen() ") + e.what());
    }
  }
}

void IOSelector::processListenerQueue() {
  size_t pending;
  {
    util::LockGuard guard(listenerQueueLock_);
    // The count is fixed before any task runs, so a task that queues another cannot keep the
    // thread from polling. With three tasks pending and one of them adding a fourth, three run now
    // and the fourth on the next turn.
    pending = listenerTasks_.size();
  }
  for (; pending > 0; --pending) {
    boost::shared_ptr<ListenerTask> task;
    {
      util::LockGuard guard(listenerQueueLock_);
      // cancelTask may have removed entries since the count was taken.
      if (listenerTasks_.empty()) {
        return;
      }
      // The reference is moved out so that the task runs, and is released, without the lock; a
      // running task may therefore call addTask.
      task.swap(listenerTasks_.front());
      listenerTasks_.pop_front();
    }
    task->run();
  }
}

// Queuing alone does not interrupt a poll. A caller that wants the task run soon calls wakeUp
// afterwards, as WriteHandler::scheduleTask does; in the reverse order the word could be drained
// before the task is queued.
void IOSelector::addTask(const boost::shared_ptr<ListenerTask>& task) {
  util::LockGuard guard(listenerQueueLock_);
  listenerTasks_.push_back(task);
}

// Removes every entry for the pointer, duplicates included. A task that processListenerQueue has
// already taken out still runs.
void IOSelector::cancelTask(ListenerTask* task) {
  // Must stay ahead of the guard: locals are destroyed in reverse order, so the lock goes first.
  std::deque<boost::shared_ptr<ListenerTask> > removed;
  util::LockGuard guard(listenerQueueLock_);
  for (std::deque<boost::shared_ptr<ListenerTask> >::iterator it = listenerTasks_.begin();
       it != listenerTasks_.end();) {
    if (it->get() == task) {
      // Released after the lock: the last reference may destroy the connection.
      removed.push_back(*it);
      it = listenerTasks_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t IOSelector::taskCount() {
  util::LockGuard guard(listenerQueueLock_);
  return listenerTasks_.size();
}

// Does nothing until initListenSocket has made the socket. A failed send is logged and also thrown
// to the caller.
void IOSelector::wakeUp() {
  if (!wakeUpSocket_) {
    return;
  }
  const int word = kWakeUpWord;
  try {
    // Non-blocking: when the pair is full, wake-ups are pending anyway.
    wakeUpSocket_->send(&word, static_cast<int>(sizeof(word)));
  } catch (exception::IOException& e) {
    util::ILogger::getLogger()->warning(std::string("Exception at IOSelector::wakeUp ") + e.what());
    throw exception::IOException(e.getSource(), e.getMessage(), e.getErrorCode(), e.getCauseErrorCode());
  }
}

void IOSelector::drainWakeUp() {
  // One receive takes every pending word (at most what fits); the words carry nothing.
  char words[256];
  // With a four-byte int this takes up to 64 words. If more are pending the socket stays readable,
  // and the next poll returns at once to take the rest.
  sleepingSocket_->receive(words, static_cast<int>(sizeof(words)), 0);
}

void IOSelector::addSocket(const Socket& socket) { socketSet_.insertSocket(&socket); }

void IOSelector::removeSocket(const Socket& socket) { socketSet_.removeSocket(&socket); }

// Only sets the flag; a poll in progress is not interrupted, so the loop may notice after its
// timeout unless wakeUp is called too.
void IOSelector::shutdown() { isAlive_ = false; }

// The caller's set decides where the receiving end is polled. Returns false only when the connect
// reports an error; other failures throw. The listener is closed on leaving, as the connected pair
// no longer needs it.
bool IOSelector::initListenSocket(SocketSet& wakeUpSocketSet) {
  ServerSocket serverSocket(0);
  const int port = serverSocket.getPort();
  const std::string host = serverSocket.isIpv4() ? "127.0.0.1" : "::1";
  wakeUpSocket_.reset(new Socket(Address(host, port)));
  // The kernel completes the connection through the listen backlog, so one thread can connect
  // first and accept afterwards.
  const int error = wakeUpSocket_->connect(5000);
  if (error != 0) {
    util::ILogger::getLogger()->severe(std::string("IOSelector::initListenSocket ") + std::strerror(error));
    return false;
  }
  struct sockaddr_storage local;
  socklen_t length = sizeof(local);
  std::memset(&local, 0, sizeof(local));
  if (::getsockname(wakeUpSocket_->getSocketId(), reinterpret_cast<struct sockaddr*>(&local), &length) != 0) {
    throw exception::IOException("IOSelector::initListenSocket", "getsockname");
  }
  // Foreign peers are counted from 0, so 16 are dropped and the 17th throws. Each accept has its
  // own 5000 ms limit.
  for (int foreign = 0;; ++foreign) {
    struct sockaddr_storage peer;
    std::memset(&peer, 0, sizeof(peer));
    std::unique_ptr<Socket> accepted = serverSocket.accept(peer, 5000);
    if (samePeer(peer, local)) {
      sleepingSocket_ = std::move(accepted);
      break;
    }
    // Another local process reached the listener first; its connection closes here.
    if (foreign >= kMaxForeignPeers) {
      throw exception::IOException("IOSelector::initListenSocket", "wake-up connection not accepted");
    }
  }
  // A full buffer must not stall a caller of wakeUp, nor an empty one the selector thread in
  // drainWakeUp.
  sleepingSocket_->setBlocking(false);
  wakeUpSocket_->setBlocking(false);
  wakeUpSocketSet.insertSocket(sleepingSocket_.get());
  wakeUpListenerSocketId_ = sleepingSocket_->getSocketId();
  return true;
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
