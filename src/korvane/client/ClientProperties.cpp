// The client's four named tuning values.
#include "korvane/client/ClientProperties.h"

namespace korvane {
namespace client {

// Names the four tuning properties with their defaults and resolves them for one configuration.
// Each becomes a ClientProperty, which fixes its text when it is built, so a setProperty call made
// on the configuration afterwards has no effect here. The names also serve as environment variable
// names, so changing one breaks settings made either way.
const std::string ClientProperties::PROP_HEARTBEAT_TIMEOUT = "korvane_client_heartbeat_timeout";
const std::string ClientProperties::PROP_HEARTBEAT_TIMEOUT_DEFAULT = "60";
const std::string ClientProperties::PROP_HEARTBEAT_INTERVAL = "korvane_client_heartbeat_interval";
const std::string ClientProperties::PROP_HEARTBEAT_INTERVAL_DEFAULT = "10";
const std::string ClientProperties::PROP_REQUEST_RETRY_COUNT = "korvane_client_request_retry_count";
const std::string ClientProperties::PROP_REQUEST_RETRY_COUNT_DEFAULT = "20";
const std::string ClientProperties::PROP_REQUEST_RETRY_WAIT_TIME = "korvane_client_request_retry_wait_time";
const std::string ClientProperties::PROP_REQUEST_RETRY_WAIT_TIME_DEFAULT = "1";

// Defaults are passed as text because they stand in for the property's value when neither the
// configuration nor the environment gives one.
ClientProperties::ClientProperties(ClientConfig& config)
    : heartbeatTimeout_(config, PROP_HEARTBEAT_TIMEOUT, PROP_HEARTBEAT_TIMEOUT_DEFAULT),
      heartbeatInterval_(config, PROP_HEARTBEAT_INTERVAL, PROP_HEARTBEAT_INTERVAL_DEFAULT),
      retryCount_(config, PROP_REQUEST_RETRY_COUNT, PROP_REQUEST_RETRY_COUNT_DEFAULT),
      retryWaitTime_(config, PROP_REQUEST_RETRY_WAIT_TIME, PROP_REQUEST_RETRY_WAIT_TIME_DEFAULT) {}

const ClientProperty& ClientProperties::getHeartbeatTimeout() const { return heartbeatTimeout_; }

const ClientProperty& ClientProperties::getHeartbeatInterval() const { return heartbeatInterval_; }

const ClientProperty& ClientProperties::getRetryCount() const { return retryCount_; }

const ClientProperty& ClientProperties::getRetryWaitTime() const { return retryWaitTime_; }

}  // namespace client
}  // namespace korvane
