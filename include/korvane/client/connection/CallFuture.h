// The waiting half of one call: the caller blocks in `get` in slices bounded by the heartbeat time-out.
#ifndef KORVANE_CLIENT_CONNECTION_CALLFUTURE_H_
#define KORVANE_CLIENT_CONNECTION_CALLFUTURE_H_

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace spi {
class InvocationService;
}
namespace connection {

class CallPromise;
class Connection;

// A copyable value; copies share the promise and the connection, and dropping a future does not cancel
// its call. Only futures made by the invocation service may be waited on.
class CallFuture {
 public:
  // Holds nothing.
  CallFuture();
  // `connection` is the one the request was written to (empty when the call failed before it was
  // written); `heartBeatTimeout` is the longest wait slice in seconds; `invocationService` is borrowed and
  // receives calls whose connection stopped heart-beating.
  CallFuture(const boost::shared_ptr<CallPromise>& promise, const boost::shared_ptr<Connection>& connection,
             int heartBeatTimeout, spi::InvocationService* invocationService);
  ~CallFuture();

  CallFuture(const CallFuture&) = default;
  CallFuture& operator=(const CallFuture&) = default;

  // Waits for the outcome and returns the reply (owned by the caller; empty when another copy took it),
  // or throws the call's exception as its own class. Throws TimeoutException "Wait is timed out" from
  // "CallFuture::get(int timeoutInSeconds)" once no time is left (at once for 0 or less). At the end of
  // each slice without an outcome, when the connection the call is filed on at that moment no longer
  // heart-beats, the call is handed to the invocation service for a resend or a failure; a call waiting on
  // a heart-beating connection is left there. Caller's thread.
  // On one of the client's I/O threads ("kv.inListener", "kv.outListener": a listener callback) it throws
  // IllegalStateException at once instead of waiting for a reply that only that thread could read.
  std::unique_ptr<protocol::ClientMessage> get(long timeoutInSeconds);
  // `get` without practical limit (2147483647 s).
  std::unique_ptr<protocol::ClientMessage> get();

  // The request's current correlation id; -1 without a request.
  int64_t getCallId() const;
  // The connection given at construction (the future keeps it alive); null when none.
  Connection* getConnection() const { return connection_.get(); }
  const boost::shared_ptr<CallPromise>& getPromise() const { return promise_; }

 private:
  boost::shared_ptr<CallPromise> promise_;
  boost::shared_ptr<Connection> connection_;
  spi::InvocationService* invocationService_;
  int heartBeatTimeout_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CALLFUTURE_H_
