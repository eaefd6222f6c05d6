// The completing half of one call: owns the request and its event handler, receives the outcome once.
#ifndef KORVANE_CLIENT_CONNECTION_CALLPROMISE_H_
#define KORVANE_CLIENT_CONNECTION_CALLPROMISE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "korvane/client/exception/IException.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/Completion.h"
#include "korvane/util/Future.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace impl {
class BaseEventHandler;
}
namespace connection {

class Connection;

// Shared by the invocation service's tables, the futures, write queues and the listener service; the last
// holder frees it with the request, the handler and any outcome.
//
// One send generation is completed at most once: the first `setResponse` or `setException` after
// construction or after a reset wins, later ones log the WARNING line and are dropped. Only a completed
// generation refuses an outcome: one that meets a reset in progress waits for it and completes the new
// generation. `resetFuture` starts a new generation only while the current one is still open
// (compare-and-reset), so a reply that arrived meanwhile is never cleared by a resend; it too waits out a
// completion or reset in progress, and answers by the state that leaves. Completion may come from any
// thread; it costs the completing thread one wake-up system call, and only when a waiter sleeps.
class CallPromise {
 public:
  CallPromise();
  ~CallPromise();

  CallPromise(const CallPromise&) = delete;
  CallPromise& operator=(const CallPromise&) = delete;

  // Takes the request over, freeing a previous one (the very message already held is kept).
  void setRequest(std::unique_ptr<protocol::ClientMessage> request);
  // The request, owned by the promise; null before `setRequest`.
  protocol::ClientMessage* getRequest() const { return request_.get(); }

  // Takes the handler over, freeing a previous one (the very handler already held is kept).
  void setEventHandler(std::unique_ptr<impl::BaseEventHandler> eventHandler);
  // The handler, owned by the promise; null for plain calls.
  impl::BaseEventHandler* getEventHandler() const { return eventHandler_.get(); }

  // Completes the current generation with `message`. Returns false (WARNING "Future.set_value should not
  // be called twice", message dropped) when it was already completed.
  bool setResponse(std::unique_ptr<protocol::ClientMessage> message);
  // Completes the current generation with `exception`. Returns false (WARNING "Future.set_exception should
  // not be called twice : details " + its text, exception dropped) when it was already completed.
  bool setException(std::unique_ptr<exception::IException> exception);

  // Opens a new generation before a resend, in one step with the test: returns true when the current one
  // was still open (nothing arrived), false when it is completed, in which case nothing changes and the
  // caller must not resend.
  bool resetFuture();
  // Opens a new generation whatever the state of the current one (a listener registration re-sent long
  // after its first reply was taken). Returns whether the current one was completed.
  bool forceResetFuture();

  // Whether the current generation is completed.
  bool isCompleted();

  // Waits up to `milliseconds` for the current generation to be completed; returns whether it is. While
  // few callers of the client wait, a waiter first spins briefly: a reply on loopback or a fast network
  // then costs no sleep and wake-up of the caller's thread. Throws IllegalStateException at once, without
  // waiting, on one of the client's I/O threads (see IoThread) while the generation is open.
  bool waitForCompletion(int64_t milliseconds);

  // The embedded future; it holds the outcome once the promise is completed.
  util::Future<std::unique_ptr<protocol::ClientMessage> >& getFuture() { return future_; }

  // Adds 1 to the resend count and returns the new value. Any thread.
  int32_t incrementAndGetResendCount() { return ++resendCount_; }
  int32_t getResendCount() const { return resendCount_; }
  // Starts counting resends again (a listener registration after a successful re-registration).
  void resetResendCount() { resendCount_ = 0; }

  // The connection the current send is filed on, set when it is filed; empty before the first send or
  // once that connection is gone. Held weakly: a closed connection must not live on in its calls.
  boost::shared_ptr<Connection> getConnection();
  void setConnection(const boost::shared_ptr<Connection>& connection);

  // Held by "kv.outListener" while it sends the request's bytes. Hold it while changing the header of a
  // request that may still sit in a connection's write queue (a new correlation id for a resend), so the
  // write thread never sends a half-changed frame.
  util::Mutex& getRequestLock() { return requestLock_; }

 private:
  // The spin of `waitForCompletion`; true when the generation was completed meanwhile.
  bool spinForCompletion();

  util::Future<std::unique_ptr<protocol::ClientMessage> > future_;
  std::unique_ptr<protocol::ClientMessage> request_;
  std::unique_ptr<impl::BaseEventHandler> eventHandler_;
  util::AtomicInt resendCount_;
  util::Mutex requestLock_;
  util::Mutex connectionLock_;
  boost::weak_ptr<Connection> connection_ KORVANE_GUARDED_BY(connectionLock_);
  // The generation: its claim makes completing (storing the outcome in the future) and resetting
  // exclusive, so each generation is completed once; a claim lasts only those few stores, which is what
  // lets the others wait it out.
  util::Completion completion_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CALLPROMISE_H_
