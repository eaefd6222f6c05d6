// The client's four named tuning values: heartbeat timeout and interval, request retry count and wait.
#ifndef KORVANE_CLIENT_CLIENTPROPERTIES_H_
#define KORVANE_CLIENT_CLIENTPROPERTIES_H_

#include <string>

#include "korvane/client/ClientProperty.h"

namespace korvane {
namespace client {

class ClientConfig;

// Built by the client from the caller's configuration; reached through ClientContext. Immutable.
class ClientProperties {
 public:
  // Seconds without a read after which a connection stops heart-beating; also a call's wait slice.
  static const std::string PROP_HEARTBEAT_TIMEOUT;
  static const std::string PROP_HEARTBEAT_TIMEOUT_DEFAULT;
  // Seconds between heartbeat rounds.
  static const std::string PROP_HEARTBEAT_INTERVAL;
  static const std::string PROP_HEARTBEAT_INTERVAL_DEFAULT;
  // Connection attempts per request and most resends of one request.
  static const std::string PROP_REQUEST_RETRY_COUNT;
  static const std::string PROP_REQUEST_RETRY_COUNT_DEFAULT;
  // Seconds to wait between attempts to find a connection for a resend.
  static const std::string PROP_REQUEST_RETRY_WAIT_TIME;
  static const std::string PROP_REQUEST_RETRY_WAIT_TIME_DEFAULT;

  explicit ClientProperties(ClientConfig& config);

  const ClientProperty& getHeartbeatTimeout() const;
  const ClientProperty& getHeartbeatInterval() const;
  const ClientProperty& getRetryCount() const;
  const ClientProperty& getRetryWaitTime() const;

 private:
  ClientProperty heartbeatTimeout_;
  ClientProperty heartbeatInterval_;
  ClientProperty retryCount_;
  ClientProperty retryWaitTime_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CLIENTPROPERTIES_H_
