// Writes an ordinary connection's requests: directly on the caller's thread when the connection is idle,
// else queued for "kv.outListener", which gathers them into one send and resumes partial writes.
#ifndef KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_
#define KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/IOHandler.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/Byte.h"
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
// alive whatever happens to its caller. While the bytes of a request are copied or sent, the promise's
// request lock is held (see CallPromise::getRequestLock).
//
// Whichever thread sends on the socket holds the write lock, so frames never interleave and leave in the
// order they were taken: a request is written directly only when nothing is queued or half-written before
// it. Partial writes, sends that would block, failures and bursts stay with "kv.outListener".
//
// "kv.outListener" copies the queued frames, each under its request lock, into the connection's send
// buffer (up to kSendBufferSize bytes) and sends them with one system call; a frame larger than the buffer
// is sent from its own bytes. Either the buffer or one frame is pending at a time, never both. A copied
// frame no longer needs its promise: the promise stays filed with the invocation service, whose clean-up of
// a failed connection resends or fails it.
class WriteHandler : public IOHandler {
 public:
  // Bytes of frames gathered into one send.
  static constexpr int32_t kSendBufferSize = 64 * 1024;

  // `bufferSize` is not used.
  WriteHandler(Connection& connection, OutSelector& oListener, size_t bufferSize);
  ~WriteHandler() override;

  // When no request is queued or half-written and no other thread is sending, sends the whole frame at
  // once on the calling thread (one non-blocking send); what the socket does not take, and a send failure,
  // become the current request of "kv.outListener", which resumes it (or reports the failure and closes the
  // connection) as its task. Otherwise queues the request; the first request of a burst schedules this
  // handler on the write selector and wakes it. Any thread. Throws IOException when the wake-up fails (the
  // request stays queued, or current, and is written at the selector's next pass).
  void enqueueData(const boost::shared_ptr<CallPromise>& promise);

  // The write task (only on "kv.outListener"): sends at once; what the socket does not take waits for it to
  // become writable.
  void run() override;

  // Sends the pending bytes and then the queued requests, gathered, until the socket would block (the
  // socket then joins the write set) or the queue is empty; reports a failure of a direct send. Only on
  // "kv.outListener".
  void handle() override;

  // Drops every queued request (the closing connection's calls are resent or failed by their owners).
  void clearQueue();

  // Number of queued requests not yet taken for writing.
  size_t queueSize();

 private:
  friend class WriteHandlerTestPeer;

  // The direct write of `enqueueData`; false when the request must be queued instead.
  bool writeDirectly(const boost::shared_ptr<CallPromise>& promise);
  // Schedules the write task and wakes the selector, once per burst.
  void scheduleTask();
  // Copies queued frames into the empty send buffer until the next one does not fit or the queue is empty;
  // a first frame larger than the buffer becomes the current frame instead. False when nothing was taken.
  bool gather() KORVANE_REQUIRES(writeLock_);
  // Sends pending bytes once; true when none are left. The socket's IOException passes.
  bool sendPending() KORVANE_REQUIRES(writeLock_);

  util::Mutex writeLock_;
  util::Mutex queueLock_;
  std::deque<boost::shared_ptr<CallPromise> > writeQueue_ KORVANE_GUARDED_BY(queueLock_);
  util::AtomicBoolean informSelector_;
  // Gathered frames; bytes from sendBegin_ up to sendEnd_ are still to be sent (both 0 when none).
  std::vector<byte> sendBuffer_ KORVANE_GUARDED_BY(writeLock_);
  int32_t sendBegin_ KORVANE_GUARDED_BY(writeLock_);
  int32_t sendEnd_ KORVANE_GUARDED_BY(writeLock_);
  // The promises of one gather, between the queue and the copy (kept to reuse its memory).
  std::vector<boost::shared_ptr<CallPromise> > taken_ KORVANE_GUARDED_BY(writeLock_);
  // A frame sent from its own bytes: a direct write's rest, or a frame larger than the send buffer.
  boost::shared_ptr<CallPromise> currentPromise_ KORVANE_GUARDED_BY(writeLock_);
  protocol::ClientMessage* currentMessage_ KORVANE_GUARDED_BY(writeLock_);
  int32_t bytesWritten_ KORVANE_GUARDED_BY(writeLock_);
  int32_t currentFrameLength_ KORVANE_GUARDED_BY(writeLock_);
  // The failure of a direct send, for "kv.outListener" to report; empty when none.
  std::string failure_ KORVANE_GUARDED_BY(writeLock_);
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_WRITEHANDLER_H_
