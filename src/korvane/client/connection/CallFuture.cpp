// Waiting for a call in heartbeat-sized slices and handing back calls whose connection fell silent.
#include "korvane/client/connection/CallFuture.h"

#include <string>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

CallFuture::CallFuture() : invocationService_(nullptr), heartBeatTimeout_(0) {}

CallFuture::CallFuture(const boost::shared_ptr<CallPromise>& promise,
                       const boost::shared_ptr<Connection>& connection, int heartBeatTimeout,
                       spi::InvocationService* invocationService)
    : promise_(promise),
      connection_(connection),
      invocationService_(invocationService),
      heartBeatTimeout_(heartBeatTimeout) {}

CallFuture::~CallFuture() {}

std::unique_ptr<protocol::ClientMessage> CallFuture::get() { return get(2147483647L); }

std::unique_ptr<protocol::ClientMessage> CallFuture::get(long timeoutInSeconds) {
  int64_t remaining = timeoutInSeconds;
  for (;;) {
    if (remaining <= 0) {
      throw exception::TimeoutException("CallFuture::get(int timeoutInSeconds)", "Wait is timed out");
    }
    const int64_t start = util::monotonicTimeMillis();
    const int64_t slice =
        heartBeatTimeout_ > 0 && heartBeatTimeout_ < remaining ? heartBeatTimeout_ : remaining;
    if (promise_->waitForCompletion(slice * 1000)) {
      // Completed: the future answers at once with the reply (or raises the call's exception).
      return promise_->getFuture().get(0);
    }
    // The connection the call is filed on now, not the one it was first written to: after a resend the
    // call waits elsewhere, and a call that waits on a heart-beating connection must stay there.
    boost::shared_ptr<Connection> filedOn = promise_->getConnection();
    if (filedOn && !filedOn->isHeartBeating() && invocationService_ != nullptr) {
      std::unique_ptr<exception::IException> timeout(
          new exception::TimeoutException("Future::get(timeInSeconds)", "Wait is timed out"));
      invocationService_->tryResend(std::move(timeout), promise_, *filedOn);
    }
    // Whole seconds waited, rounded down; a slice always lasts at least its length.
    remaining -= (util::monotonicTimeMillis() - start) / 1000;
  }
}

int64_t CallFuture::getCallId() const {
  if (!promise_ || promise_->getRequest() == nullptr) {
    return -1;
  }
  return promise_->getRequest()->getCorrelationId();
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
