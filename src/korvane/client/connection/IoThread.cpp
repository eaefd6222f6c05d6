// The thread-local mark of the client's I/O threads.
#include "korvane/client/connection/IoThread.h"

#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace client {
namespace connection {

namespace {
// Each thread has its own copy, starting false, so no lock is needed.
thread_local bool ioThread = false;
}  // namespace

// Nothing here clears the mark; it lasts as long as the thread.
void IoThread::mark() { ioThread = true; }

bool IoThread::isCurrent() { return ioThread; }

// Returns at once on an unmarked thread and throws on a marked one, before the call can wait for
// itself.
void IoThread::checkMayBlock(const char* source) {
  if (!ioThread) {
    return;
  }
  util::Thread* self = util::Thread::current();
  // The current thread may have no Thread object, hence the general name.
  const std::string name = self != nullptr ? self->getThreadName() : "an I/O thread";
  throw exception::IllegalStateException(
      source,
      "A blocking call of the client was made on " + name +
          ", the client's I/O thread (from a listener callback?); it would wait for a reply that only "
          "this thread can read. Make the call from another thread.");
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
