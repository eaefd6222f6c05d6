// Entry-listener registrations of the test cluster's maps, and the sending of entry events to them.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPEVENTREGISTRY_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPEVENTREGISTRY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/service/MapPredicate.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class MemberConnection;

// Entry event types.
enum EntryEventType : int32_t {
  kEntryAdded = 1,
  kEntryRemoved = 2,
  kEntryUpdated = 4,
  kEntryEvicted = 8,
  kMapEvicted = 16,
  kMapCleared = 32,
  kEntryMerged = 64,
  kEntryExpired = 128,
};

// One change of a map: per entry (key set) or map-wide (no key, a count).
struct MapChange {
  std::string map;
  int32_t type = 0;
  std::optional<Bytes> key;
  std::optional<Bytes> value;
  std::optional<Bytes> oldValue;
  int32_t affected = 0;
};

// Thread-safe. Registrations live until removed by id (from any member: ids are cluster-wide) or until their
// connection closes (dropped lazily). Events go out on the registering connection with its correlation id,
// outside the lock; each registration gets the value fields only when it asked for values.
class MapEventRegistry {
 public:
  enum class Kind { kAll, kKey, kPredicate };
  struct Registration {
    std::string id;
    std::string map;
    Kind kind = Kind::kAll;
    Bytes key;
    PredicatePtr predicate;
    bool includeValue = false;
    int32_t flags = 0;
    std::weak_ptr<MemberConnection> connection;
    int64_t correlationId = 0;
    // Named as the sender of the events: the member that took the registration.
    std::string memberUuid;
  };

  MapEventRegistry() = default;
  MapEventRegistry(const MapEventRegistry&) = delete;
  MapEventRegistry& operator=(const MapEventRegistry&) = delete;

  void add(Registration registration);
  // False for an unknown id (or one whose connection is gone).
  bool remove(const std::string& id);
  // Whether any registration exists: changes need not be recorded otherwise.
  bool any() const { return count_.load(std::memory_order_acquire) != 0; }
  // Registrations of the map whose connection is still open.
  size_t countFor(const std::string& map);
  // Sends the change to every matching registration: per-entry events to the map's whole-map registrations,
  // to the key's registrations and to the predicate registrations the entry matches (after the change; the
  // old entry for removals); map-wide events to every registration of the map.
  void fire(const MapChange& change);

 private:
  void pruneLocked();

  std::mutex mu_;
  std::vector<Registration> registrations_;
  std::atomic<size_t> count_{0};
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPEVENTREGISTRY_H_
