// The heartbeat loop on "kv.heartbeater": pings silent connections and marks unresponsive ones.
#ifndef KORVANE_CLIENT_CONNECTION_HEARTBEATER_H_
#define KORVANE_CLIENT_CONNECTION_HEARTBEATER_H_

#include <cstdint>
#include <string>

#include "korvane/util/AtomicBoolean.h"

namespace korvane {
namespace util {
class Thread;
struct ThreadArgs;
}  // namespace util
namespace client {
namespace spi {
class ClientContext;
}
namespace connection {

class Connection;

// What one pass does with one connection, from its seconds of silence.
struct HeartbeatDecision {
  // Silent longer than the time-out: mark it not heart-beating.
  bool markFailed;
  // Silent longer than the interval: ping it.
  bool ping;
  // Neither past the interval: mark it heart-beating.
  bool markSucceeded;
};

class HeartBeater {
 public:
  // Smallest and largest accepted interval and time-out in seconds; values outside are clamped.
  static const int kMinSeconds = 1;
  static const int kMaxSeconds = 86400;

  // Reads the heartbeat time-out and interval from the client properties (0 or less: the defaults 60 and
  // 10; outside 1 s - 1 day: clamped, with a WARNING line).
  explicit HeartBeater(spi::ClientContext& clientContext);

  HeartBeater(const HeartBeater&) = delete;
  HeartBeater& operator=(const HeartBeater&) = delete;

  // The loop: first sleep one interval, then one pass per interval while live. Failures of one connection
  // or one pass are logged and the loop goes on.
  void run(util::Thread* currentThread);
  // Thread entry: `run` of the heart-beater given as the first argument.
  static void staticStart(util::ThreadArgs& args);
  // Ends the loop at its next test.
  void shutdown();

  int getHeartBeatInterval() const { return heartBeatInterval_; }
  int getHeartBeatTimeout() const { return heartBeatTimeout_; }

  // The decision for a connection silent for `elapsedSeconds` (both tests strict).
  static HeartbeatDecision decide(int64_t elapsedSeconds, int intervalSeconds, int timeoutSeconds);
  // A property value as the heart-beater uses it: `value` when within range, the default for 0 or less,
  // the nearest limit otherwise (a WARNING line names `propertyName`).
  static int effectiveSeconds(int value, int defaultValue, const std::string& propertyName);

 private:
  // One pass over the filed connections. A connection with a frame left unfinished for longer than the
  // time-out is closed, then handled as failed.
  void runPass();
  void closeUnfinished(Connection& connection);

  util::AtomicBoolean live_;
  spi::ClientContext& clientContext_;
  int heartBeatInterval_;
  int heartBeatTimeout_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_HEARTBEATER_H_
