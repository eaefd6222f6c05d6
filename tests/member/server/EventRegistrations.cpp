// Listener registrations and event fan-out.
#include "member/server/EventRegistrations.h"

#include "member/server/MemberConnection.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// The entry holds the connection weakly, so a registration does not keep it alive. The connection
// id is copied beside it, which lets removeConnection() match even after the connection object is
// gone.
void EventRegistrations::add(const std::shared_ptr<MemberConnection>& connection, int64_t correlationId,
                             const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.push_back(
      Entry{connection, RegistrationInfo{connection->memberIndex(), connection->id(), correlationId, id}});
}

void EventRegistrations::removeConnection(int connectionId) {
  // Declared before the guard, so the removed entries are destroyed only after the mutex is
  // released.
  std::vector<Entry> dropped;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->info.connectionId == connectionId) {
      dropped.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void EventRegistrations::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

std::vector<RegistrationInfo> EventRegistrations::list() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<RegistrationInfo> out;
  for (const Entry& e : entries_) {
    // An entry may outlive its connection until it is removed, so expired ones are left out.
    if (!e.connection.expired()) out.push_back(e.info);
  }
  return out;
}

void EventRegistrations::broadcast(uint16_t type, const Bytes& payload) const {
  // Strong references gathered under the lock keep the connections alive while frames are sent
  // without it. A connection with two registrations gets two frames, each with its own correlation
  // id.
  std::vector<std::pair<std::shared_ptr<MemberConnection>, int64_t>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : entries_) {
      if (std::shared_ptr<MemberConnection> c = e.connection.lock())
        targets.emplace_back(c, e.info.correlationId);
    }
  }
  for (auto& t : targets) {
    Frame f = Frame::make(type, t.second, payload);
    f.flags = kFlagWhole | kFlagEvent;
    t.first->send(f);
  }
}

}  // namespace testmember
}  // namespace korvane
