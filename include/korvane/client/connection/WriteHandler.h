// Writes an ordinary connection's queued requests on "kv.outListener", resuming partial writes.
#ifndef KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_
#define KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_

#include <cstddef>
#include <cstdint>
#include <deque>

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/IOHandler.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
}
namespace connection {

class CallPromise;
class OutSelector;
class WriteHandlerTestPeer;

// The queue holds the calls' promises, which own the requests, so a queued or half-written request stays
// alive whatever happens to its caller. While the bytes of a request are sent, the promise's request lock
// is held (see CallPromise::getRequestLock).
class WriteHandler : public IOHandler {
 public:
  // `bufferSize` is not used.
  WriteHandler(Connection& connection, OutSelector& oListener, size_t bufferSize);
  ~WriteHandler() override;

  // Queues the promise's request; the first request of a burst schedules this handler on the write
  // selector and wakes it. Any thread. Throws IOException when the wake-up fails (the request stays
  // queued and is written at the selector's next pass).
  void enqueueData(const boost::shared_ptr<CallPromise>& promise);

  // The write task (only on "kv.outListener"): writes at once when the socket was last found idle and
  // writable, else waits for the socket to become writable.
  void run() override;

  // Sends queued requests until the socket would block or the queue is empty. Only on "kv.outListener".
  void handle() override;

  // Drops every queued request (the closing connection's calls are resent or failed by their owners).
  void clearQueue();

  // Number of queued requests not yet taken for writing.
  size_t queueSize();

 private:
  friend class WriteHandlerTestPeer;

  // Takes the next queued promise into the current slot; false when the queue is empty.
  bool takeNext();

  util::Mutex queueLock_;
  std::deque<boost::shared_ptr<CallPromise> > writeQueue_ KORVANE_GUARDED_BY(queueLock_);
  // The fields below are touched only on "kv.outListener".
  bool ready_;
  util::AtomicBoolean informSelector_;
  boost::shared_ptr<CallPromise> currentPromise_;
  protocol::ClientMessage* currentMessage_;
  int32_t bytesWritten_;
  int32_t currentFrameLength_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_
