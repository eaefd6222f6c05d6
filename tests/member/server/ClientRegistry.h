// What the cluster knows about its clients: their uuids, the correlation ids each has used, and every
// authentication as it was received and answered.
#ifndef KORVANE_TESTMEMBER_SERVER_CLIENTREGISTRY_H_
#define KORVANE_TESTMEMBER_SERVER_CLIENTREGISTRY_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "member/server/Diagnostics.h"

namespace korvane {
namespace testmember {

// One authentication request as the member saw it.
struct AuthRecord {
  int member = -1;
  int connectionId = 0;
  int64_t correlationId = 0;
  bool custom = false;  // 0x0003
  std::string username;
  std::optional<std::string> sentUuid;
  std::optional<std::string> sentOwnerUuid;
  bool ownerConnection = false;
  std::string clientType;
  uint8_t status = 0;        // status answered
  std::string assignedUuid;  // client uuid answered (status 0)
};

// Thread-safe. Protocol faults of a client go to the diagnostics as errors.
class ClientRegistry {
 public:
  explicit ClientRegistry(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // The client of an authentication that sent `sentUuid`; `freshUuid` when none was sent (a new client, whose
  // first authentication must carry correlation id 1 unless authentication was scripted or refused before).
  std::string clientFor(const std::optional<std::string>& sentUuid, int64_t correlationId,
                        const std::string& freshUuid, const std::string& where);
  // Notes a correlation id of the client; false when the client used it before, on any of its connections
  // (the caller reports it, so the text is made only then).
  bool noteCorrelationId(const std::string& clientUuid, int64_t correlationId);
  // After a refused or scripted authentication a new client may legitimately start above id 1.
  void noteAuthScripted() { authScripted_ = true; }
  void record(const AuthRecord& record);
  std::vector<AuthRecord> authentications() const;

 private:
  // The ids one client used: small non-negative ids (the usual, counted from 1) in a bit set, others in a
  // hash set.
  struct SeenIds {
    // False when `id` was seen before.
    bool insert(int64_t id);
    size_t count = 0;
    std::vector<uint64_t> bits;
    std::unordered_set<int64_t> others;
  };

  bool noteLocked(const std::string& clientUuid, int64_t correlationId);

  Diagnostics& diagnostics_;
  std::atomic<bool> authScripted_{false};
  mutable std::mutex mu_;
  std::map<std::string, SeenIds> correlationIds_;
  std::vector<AuthRecord> auths_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_CLIENTREGISTRY_H_
