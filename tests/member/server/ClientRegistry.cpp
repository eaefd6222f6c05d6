// Client identities and correlation-id checks.
#include "member/server/ClientRegistry.h"

#include <algorithm>

namespace korvane {
namespace testmember {

namespace {
// Enough for any test; a long-running standalone member stops checking a client past it.
constexpr size_t kMaxTrackedIds = 1000000;
// Ids below this go to the bit set (at most 512 KiB per client).
constexpr int64_t kBitSetIds = int64_t{1} << 22;
}  // namespace

// Ids 0 to 4194303 take one bit each: id 70 is bit 6 of word 1 (70 >> 6 = 1, 70 & 63 = 6).
// Negative and larger ids go to the hash set. Once count reaches the cap every id is accepted as
// new, so repeats go unnoticed from then on.
bool ClientRegistry::SeenIds::insert(int64_t id) {
  if (count >= kMaxTrackedIds) return true;
  if (id >= 0 && id < kBitSetIds) {
    const size_t word = static_cast<size_t>(id >> 6);
    // Growing to at least word + 1 covers the empty vector and a jump in ids; doubling keeps
    // rising ids from resizing at each new word.
    if (word >= bits.size()) bits.resize(std::max(word + 1, bits.size() * 2), 0);
    const uint64_t bit = uint64_t{1} << (id & 63);
    if ((bits[word] & bit) != 0) return false;
    bits[word] |= bit;
  } else if (!others.insert(id).second) {
    return false;
  }
  ++count;
  return true;
}

// REQUIRES: mu_ is held. A client not seen before gets an empty id set here.
bool ClientRegistry::noteLocked(const std::string& clientUuid, int64_t correlationId) {
  return correlationIds_[clientUuid].insert(correlationId);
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
  // The authentication's own id is filed too, under the same lock, so a later request that reuses
  // it is reported.
  if (!noteLocked(uuid, correlationId)) {
    diagnostics_.error(where + "correlation id used before by client " + uuid);
  }
  return uuid;
}

bool ClientRegistry::noteCorrelationId(const std::string& clientUuid, int64_t correlationId) {
  std::lock_guard<std::mutex> lock(mu_);
  return noteLocked(clientUuid, correlationId);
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
