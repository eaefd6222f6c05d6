// Listener registrations held by the members: which connection asked, under which correlation id, and the
// sending of events to them.
#ifndef KORVANE_TESTMEMBER_SERVER_EVENTREGISTRATIONS_H_
#define KORVANE_TESTMEMBER_SERVER_EVENTREGISTRATIONS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class MemberConnection;

struct RegistrationInfo {
  int member = -1;
  int connectionId = 0;
  int64_t correlationId = 0;
  std::string registrationId;
};

// Thread-safe. A registration lives until its connection closes. Events go out on the registering connection
// with its correlation id and flags 0xC1, outside the lock.
class EventRegistrations {
 public:
  EventRegistrations() = default;
  EventRegistrations(const EventRegistrations&) = delete;
  EventRegistrations& operator=(const EventRegistrations&) = delete;

  void add(const std::shared_ptr<MemberConnection>& connection, int64_t correlationId, const std::string& id);
  void removeConnection(int connectionId);
  void clear();
  std::vector<RegistrationInfo> list() const;
  // Sends one event frame of this type and payload to every registration.
  void broadcast(uint16_t type, const Bytes& payload) const;

 private:
  struct Entry {
    std::weak_ptr<MemberConnection> connection;
    RegistrationInfo info;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_EVENTREGISTRATIONS_H_
