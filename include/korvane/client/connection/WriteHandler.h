// Writes an ordinary connection's requests: directly on the caller's thread when the connection is idle,
// one gather at most, else queued for "kv.outListener", which gathers them into sends and resumes partial
// writes.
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
// order they were queued. A caller that finds the lock free sends, on its own thread, one gather from the
// front of the queue (its request and what queued with it, up to kSendBufferSize bytes); a caller that
// finds it busy only queues. A holder lets the lock go with requests queued only to schedule the write
// task for them at once (unless it is already on its way to the lock, or waits for room), else only after
// finding the queue empty under the queue lock. So a call costs no hand-over to "kv.outListener" and no wake-up while the
// connection is not busy, and a caller is never kept sending other callers' requests: what queues during
// its send, what the socket has no room for, and failures go to "kv.outListener" as its task.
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
  // Gathers one pass of the write task sends before it lets the other connections' tasks run: the write
  // thread serves every connection, so one whose callers keep its queue full must not hold it.
  static constexpr int kGathersPerTask = 16;

  // `bufferSize` is not used.
  WriteHandler(Connection& connection, OutSelector& oListener, size_t bufferSize);
  ~WriteHandler() override;

  // Queues the request; when no other thread is sending and nothing waits for room, sends one gather from
  // the front of the queue, which holds it unless a send buffer's worth is queued before it, on the calling
  // thread (non-blocking sends); what is still queued then, what the socket does not take, and a send
  // failure go to "kv.outListener", which sends and resumes them (or reports the failure and closes the
  // connection) as its task, scheduled once per burst with one wake-up. Any thread. Throws IOException
  // when the wake-up fails (the request stays queued, or current, and is written at the selector's next
  // pass).
  void enqueueData(const boost::shared_ptr<CallPromise>& promise);

  // The write task (only on "kv.outListener"): sends at once; what the socket does not take waits for it to
  // become writable.
  void run() override;

  // Sends the pending bytes and then the queued requests, gathered, until the socket would block (the
  // socket then joins the write set), the queue is empty or kGathersPerTask gathers were sent (the task is
  // then scheduled again, behind the other connections' tasks); reports a failure of a direct send. Only on
  // "kv.outListener".
  void handle() override;

  // Drops every queued request (the closing connection's calls are resent or failed by their owners).
  void clearQueue();

  // Number of queued requests not yet taken for writing.
  size_t queueSize();

 private:
  friend class WriteHandlerTestPeer;

  // kQueued: the gathers allowed were sent and requests are still queued.
  enum class Drain { kDrained, kWouldBlock, kFailed, kQueued };

  // The caller's side once it holds the write lock: sends one gather, unless "kv.outListener" owns what is
  // left, and schedules the write task for what is still queued, what the socket did not take and a
  // failure. Lets the lock go.
  void releaseWrites() KORVANE_RELEASE(writeLock_);
  // Sends the pending bytes and the queue, gathered, until the socket would block, a send fails, the queue
  // is empty or `gathers` gathers were sent (no limit when negative); lets the write lock go in every case,
  // after an empty queue only under the queue lock. A failure's text goes to `failure`, or to failure_ for
  // "kv.outListener" when it is null.
  Drain drainAndRelease(std::string* failure, int gathers) KORVANE_RELEASE(writeLock_);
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
