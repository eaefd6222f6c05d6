// The lists of a test cluster (requests 0x05xx): ordered items with duplicates, compared by their blob
// bytes, index operations with the member's range checks, and item events.
#ifndef KORVANE_TESTMEMBER_SERVICE_LISTSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_LISTSERVICE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/service/ItemRegistrations.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class Dispatcher;

// An index outside the list: the handlers answer error 31 (IndexOutOfBoundsException) with this text.
struct ListIndexError {
  std::string message;
};

// Thread-safe; one mutex. Changing operations send one item event per item added or removed (a set sends
// "removed" for the old item, then "added" for the new) after the mutex is let go; `memberUuid` names the
// sender. Index operations throw ListIndexError for an index out of range and change nothing then.
class ListService {
 public:
  ListService() = default;
  ListService(const ListService&) = delete;
  ListService& operator=(const ListService&) = delete;

  int32_t size(const std::string& list);
  bool contains(const std::string& list, const Bytes& item);
  bool containsAll(const std::string& list, const std::vector<Bytes>& items);
  // -1 when absent.
  int32_t indexOf(const std::string& list, const Bytes& item);
  int32_t lastIndexOf(const std::string& list, const Bytes& item);
  std::vector<Bytes> items(const std::string& list);
  // Items [fromIndex, toIndex); REQUIRES 0 <= from <= to <= size.
  std::vector<Bytes> sub(const std::string& list, int32_t fromIndex, int32_t toIndex);
  // Items from `index` on; REQUIRES 0 <= index <= size.
  std::vector<Bytes> from(const std::string& list, int32_t index);
  // REQUIRES 0 <= index < size.
  Bytes get(const std::string& list, int32_t index);

  // Appends; always true.
  bool add(const std::string& list, const Bytes& item, const std::string& memberUuid);
  // REQUIRES 0 <= index <= size.
  void add(const std::string& list, int32_t index, const Bytes& item, const std::string& memberUuid);
  // True when any item was added. The indexed form REQUIRES 0 <= index <= size.
  bool addAll(const std::string& list, const std::vector<Bytes>& items, const std::string& memberUuid);
  bool addAll(const std::string& list, int32_t index, const std::vector<Bytes>& items,
              const std::string& memberUuid);
  // The old item; REQUIRES 0 <= index < size.
  Bytes set(const std::string& list, int32_t index, const Bytes& item, const std::string& memberUuid);
  // The removed item; REQUIRES 0 <= index < size.
  Bytes removeAt(const std::string& list, int32_t index, const std::string& memberUuid);
  // The first equal item; true when one was removed.
  bool remove(const std::string& list, const Bytes& item, const std::string& memberUuid);
  // Every item equal (removeAll) / equal to none (retainAll) of `items`; true when any was removed.
  bool removeAll(const std::string& list, const std::vector<Bytes>& items, const std::string& memberUuid);
  bool retainAll(const std::string& list, const std::vector<Bytes>& items, const std::string& memberUuid);
  void clear(const std::string& list, const std::string& memberUuid);

  ItemRegistrations& listeners() { return listeners_; }
  // Drops a list with its registrations.
  void destroy(const std::string& list);
  void clear();

 private:
  using Items = std::vector<Bytes>;
  struct Event {
    Bytes item;
    int32_t type;
  };
  // Throws ListIndexError unless 0 <= index < size (or <= size when `end` may be named).
  static void check(const Items& items, int32_t index, bool endAllowed);
  void fire(const std::string& list, const std::vector<Event>& events, const std::string& memberUuid);
  bool removeWhere(const std::string& list, const std::vector<Bytes>& items, bool inItems,
                   const std::string& memberUuid);

  std::mutex mu_;
  std::map<std::string, Items> lists_;
  ItemRegistrations listeners_;
};

// Files the handlers of the list request types.
void installListService(Dispatcher& dispatcher);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_LISTSERVICE_H_
