// The heartbeat loop: one pass per interval over a snapshot of the filed connections.
#include "korvane/client/connection/HeartBeater.h"

#include <ctime>
#include <exception>
#include <sstream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/ClientProperties.h"
#include "korvane/client/ClientProperty.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/protocol/codec/ClientPingCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace client {
namespace connection {

namespace {
// Both values are in seconds and apply when the property is zero or negative.
const int kDefaultHeartbeatTimeout = 60;
const int kDefaultHeartbeatInterval = 10;
}  // namespace

// The properties are read once, here; a later change to them does not reach a running heartbeat.
HeartBeater::HeartBeater(spi::ClientContext& clientContext)
    : live_(true), clientContext_(clientContext), heartBeatInterval_(0), heartBeatTimeout_(0) {
  ClientProperties& properties = clientContext.getClientProperties();
  heartBeatTimeout_ = effectiveSeconds(properties.getHeartbeatTimeout().getInteger(),
                                       kDefaultHeartbeatTimeout, properties.getHeartbeatTimeout().getName());
  heartBeatInterval_ =
      effectiveSeconds(properties.getHeartbeatInterval().getInteger(), kDefaultHeartbeatInterval,
                       properties.getHeartbeatInterval().getName());
}

// Zero or less selects the default without a warning, while a positive value outside the range
// moves to the nearer bound and is logged. The default is returned without a range test, so it has
// to lie within the bounds itself.
int HeartBeater::effectiveSeconds(int value, int defaultValue, const std::string& propertyName) {
  if (value <= 0) {
    return defaultValue;
  }
  if (value < kMinSeconds || value > kMaxSeconds) {
    const int clamped = value < kMinSeconds ? kMinSeconds : kMaxSeconds;
    util::ILogger::getLogger()->warning(propertyName + " of " + std::to_string(value) +
                                        " seconds is out of range, using " + std::to_string(clamped));
    return clamped;
  }
  return value;
}

// Both limits are exclusive. With an interval of 10 and a timeout of 60, 10 seconds of silence
// still count as success, 11 call for a ping, and 61 mark a failure and call for a ping as well,
// giving the member a chance to recover.
HeartbeatDecision HeartBeater::decide(int64_t elapsedSeconds, int intervalSeconds, int timeoutSeconds) {
  HeartbeatDecision decision;
  decision.markFailed = elapsedSeconds > timeoutSeconds;
  decision.ping = elapsedSeconds > intervalSeconds;
  decision.markSucceeded = !decision.ping;
  return decision;
}

// The thread's first argument must be the HeartBeater itself; ConnectionManager::start() passes
// its address.
void HeartBeater::staticStart(util::ThreadArgs& args) {
  static_cast<HeartBeater*>(args.firstArg)->run(args.currentThread);
}

// Sleeps before the first pass, so new connections are not judged until one interval has gone by.
// An error in a pass is logged and the loop goes on, since its end would leave dead members
// unnoticed.
void HeartBeater::run(util::Thread* currentThread) {
  currentThread->interruptibleSleep(heartBeatInterval_);
  while (live_) {
    try {
      runPass();
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(std::string("[HeartBeater::run] Heartbeat pass failed: ") +
                                          e.what());
    }
    // Spares a stopping thread one more full interval of sleep.
    if (!live_) {
      break;
    }
    currentThread->interruptibleSleep(heartBeatInterval_);
  }
}

// The snapshot shares ownership, so a connection closed and unfiled during the pass stays valid
// until the pass ends. Errors are caught for each connection, which keeps one from hiding the
// rest.
void HeartBeater::runPass() {
  std::vector<boost::shared_ptr<Connection> > connections =
      clientContext_.getConnectionManager().getConnections();
  // One clock reading serves the whole pass, so the connections are measured against the same
  // moment.
  const time_t now = std::time(nullptr);
  for (size_t i = 0; i < connections.size() && live_; ++i) {
    Connection& connection = *connections[i];
    try {
      // Tested before the silence, because a member sending a frame in small pieces keeps
      // lastRead() fresh. At time 1000 with a timeout of 60 the cut-off is 940.
      if (connection.live && connection.isFrameUnfinishedSince(now - heartBeatTimeout_)) {
        closeUnfinished(connection);
        continue;
      }
      const HeartbeatDecision decision =
          decide(static_cast<int64_t>(now - connection.lastRead()), heartBeatInterval_, heartBeatTimeout_);
      if (decision.markFailed) {
        connection.heartBeatingFailed();
      }
      // A closed connection is left to its clean-up; pinging it would only be refused and resent elsewhere.
      if (decision.ping && connection.live) {
        clientContext_.getInvocationService().invokeOnConnection(
            protocol::codec::ClientPingCodec::RequestParameters::encode(), connections[i]);
      }
      if (decision.markSucceeded) {
        connection.heartBeatingSucceed();
      }
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(
          std::string("[HeartBeater::run] Heartbeat of a connection failed: ") + e.what());
    }
  }
}

// Takes over the failure report for this connection, which is why runPass() skips its usual
// decision afterwards.
void HeartBeater::closeUnfinished(Connection& connection) {
  std::ostringstream out;
  out << "A frame from " << connection.getRemoteEndpoint()
      << " did not complete within the heartbeat timeout of " << heartBeatTimeout_
      << " s; closing the connection.";
  util::ILogger::getLogger()->warning(out.str());
  // The stream has lost its framing for good. Closed first, so that its calls are resent or failed at once
  // and none waits for a reply that the unfinished frame would swallow.
  connection.close();
  connection.heartBeatingFailed();
}

// Only lowers the flag and does not wait; a sleeping thread is ended by the manager's
// stopThread().
void HeartBeater::shutdown() { live_ = false; }

}  // namespace connection
}  // namespace client
}  // namespace korvane
