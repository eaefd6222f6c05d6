// The sets of a test cluster: distinct items compared by their blob bytes, kept in insertion order, and the
// item-listener registrations of each set.
#ifndef KORVANE_TESTMEMBER_SERVICE_SETSTORE_H_
#define KORVANE_TESTMEMBER_SERVICE_SETSTORE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "member/service/ItemRegistrations.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// Thread-safe; one mutex. Changing operations return the items they added or removed, in order, so that the
// caller can fire one event per item after answering.
class SetStore {
 public:
  SetStore() = default;
  SetStore(const SetStore&) = delete;
  SetStore& operator=(const SetStore&) = delete;

  int32_t size(const std::string& set);
  bool contains(const std::string& set, const Bytes& item);
  bool containsAll(const std::string& set, const std::vector<Bytes>& items);
  // All items, in insertion order.
  std::vector<Bytes> getAll(const std::string& set);

  // True when the item was new.
  bool add(const std::string& set, const Bytes& item);
  // True when the item was present.
  bool remove(const std::string& set, const Bytes& item);
  // The items that were new (a duplicate inside `items` counts once).
  std::vector<Bytes> addAll(const std::string& set, const std::vector<Bytes>& items);
  // The items removed because they are in `items`.
  std::vector<Bytes> removeAll(const std::string& set, const std::vector<Bytes>& items);
  // The items removed because they are not in `items`.
  std::vector<Bytes> retainAll(const std::string& set, const std::vector<Bytes>& items);
  // Every item, removed.
  std::vector<Bytes> clear(const std::string& set);

  ItemRegistrations& listeners() { return listeners_; }
  // Drops a set with its registrations.
  void destroy(const std::string& set);
  void clear();

 private:
  using Items = std::vector<Bytes>;
  static bool has(const Items& items, const Bytes& item);

  std::mutex mu_;
  std::map<std::string, Items> sets_;
  ItemRegistrations listeners_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_SETSTORE_H_
