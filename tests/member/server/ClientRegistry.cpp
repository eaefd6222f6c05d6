// Client identities and correlation-id checks.
#include "member/server/ClientRegistry.h"

namespace korvane {
namespace testmember {

namespace {
// Enough for any test; a long-running standalone member stops checking a client past it.
constexpr size_t kMaxTrackedIds = 1000000;
}  // namespace

void ClientRegistry::noteLocked(const std::string& clientUuid, int64_t correlationId,
                                const std::string& where) {
  std::unordered_set<int64_t>& seen = correlationIds_[clientUuid];
  if (seen.size() >= kMaxTrackedIds) return;
  if (!seen.insert(correlationId).second) {
    diagnostics_.error(where + "correlation id used before by client " + clientUuid);
  }
}

std::string ClientRegistry::clientFor(const std::optional<std::string>& sentUuid, int64_t correlationId,
                                      const std::string& freshUuid, const std::string& where) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string uuid;
  if (sentUuid && !sentUuid->empty()) {
    uuid = *sentUuid;
  } else {
    if (correlationId != 1 && !authScripted_.load()) {
      diagnostics_.error(where + "first authentication of a new client has correlation id " +
                         std::to_string(correlationId) + ", expected 1");
    }
    uuid = freshUuid;
  }
  noteLocked(uuid, correlationId, where);
  return uuid;
}

void ClientRegistry::noteCorrelationId(const std::string& clientUuid, int64_t correlationId,
                                       const std::string& where) {
  std::lock_guard<std::mutex> lock(mu_);
  noteLocked(clientUuid, correlationId, where);
}

void ClientRegistry::record(const AuthRecord& record) {
  std::lock_guard<std::mutex> lock(mu_);
  auths_.push_back(record);
}

std::vector<AuthRecord> ClientRegistry::authentications() const {
  std::lock_guard<std::mutex> lock(mu_);
  return auths_;
}

}  // namespace testmember
}  // namespace korvane
