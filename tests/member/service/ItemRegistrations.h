// Item-listener registrations of the member's collections (sets now; queues and lists use the same event),
// and the sending of item events 204 to them.
#ifndef KORVANE_TESTMEMBER_SERVICE_ITEMREGISTRATIONS_H_
#define KORVANE_TESTMEMBER_SERVICE_ITEMREGISTRATIONS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class MemberConnection;

constexpr int32_t kItemAdded = 1;
constexpr int32_t kItemRemoved = 2;

struct ItemRegistrationInfo {
  std::string object;
  std::string registrationId;
  int connectionId = 0;
  int64_t correlationId = 0;
  bool includeValue = false;
};

// Thread-safe. A registration lives until it is removed or its connection closes. Events go out on the
// registering connection with its correlation id and flags 0xC1, outside the lock.
class ItemRegistrations {
 public:
  ItemRegistrations() = default;
  ItemRegistrations(const ItemRegistrations&) = delete;
  ItemRegistrations& operator=(const ItemRegistrations&) = delete;

  void add(const std::string& object, const std::shared_ptr<MemberConnection>& connection,
           int64_t correlationId, bool includeValue, const std::string& registrationId);
  // True when a registration with this id was filed for the object.
  bool remove(const std::string& object, const std::string& registrationId);
  void removeObject(const std::string& object);
  void clear();
  // The live registrations of one object.
  std::vector<ItemRegistrationInfo> list(const std::string& object) const;
  // One event 204 to every registration of the object; the item goes only where it was asked for.
  void fire(const std::string& object, const Bytes& item, const std::string& memberUuid,
            int32_t eventType) const;

 private:
  struct Entry {
    std::weak_ptr<MemberConnection> connection;
    ItemRegistrationInfo info;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_ITEMREGISTRATIONS_H_
