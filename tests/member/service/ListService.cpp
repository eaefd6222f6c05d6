// List engine and handlers. Index errors are answered as error 31 before anything changes; events of a
// change go out before its answer.
#include "member/service/ListService.h"

#include <algorithm>
#include <utility>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/RequestContext.h"
#include "member/server/TestCluster.h"
#include "member/service/Replies.h"

namespace korvane {
namespace testmember {

// Holds the named lists in memory and serves the list requests from them. The engine methods come
// first: they take the lock, check the index if there is one, change or copy the list, release the
// lock and then fire item events. The handlers below decode a request, call one engine method and
// reply with its result. Index errors travel as a ListIndexError exception from check() or sub()
// to the indexed() wrapper, which turns them into an error reply.
void ListService::check(const Items& items, int32_t index, bool endAllowed) {
  // The end position counts as valid for inserts and ranges but not for element access. With 3
  // items, index 3 passes when endAllowed is true (limit 4) and throws when it is false (limit 3).
  const int64_t limit = static_cast<int64_t>(items.size()) + (endAllowed ? 1 : 0);
  if (index < 0 || index >= limit) {
    throw ListIndexError{"Index: " + std::to_string(index) + ", Size: " + std::to_string(items.size())};
  }
}

// Sends the events in vector order; an empty vector sends nothing. The callers release mu_ first,
// so sending does not hold up other list operations.
void ListService::fire(const std::string& list, const std::vector<Event>& events,
                       const std::string& memberUuid) {
  for (const Event& e : events) listeners_.fire(list, e.item, memberUuid, e.type);
}

int32_t ListService::size(const std::string& list) {
  std::lock_guard<std::mutex> lock(mu_);
  // Looking up an unknown name creates an empty list, so reads of a list never used answer 0,
  // false or -1 instead of failing.
  return static_cast<int32_t>(lists_[list].size());
}

bool ListService::contains(const std::string& list, const Bytes& item) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Looks for each wanted item separately and does not count duplicates: a list [A] contains all of
// [A, A]. An empty `wanted` gives true.
bool ListService::containsAll(const std::string& list, const std::vector<Bytes>& wanted) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  for (const Bytes& w : wanted) {
    if (std::find(items.begin(), items.end(), w) == items.end()) return false;
  }
  return true;
}

int32_t ListService::indexOf(const std::string& list, const Bytes& item) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  auto it = std::find(items.begin(), items.end(), item);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

int32_t ListService::lastIndexOf(const std::string& list, const Bytes& item) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  auto it = std::find(items.rbegin(), items.rend(), item);
  // Turns the reverse iterator back into a forward index. In [A, B, A] the search for A stops at
  // rbegin(), where rend() - it is 3, so the result is 2.
  return it == items.rend() ? -1 : static_cast<int32_t>(items.rend() - it - 1);
}

// Returns a copy made under the lock, so the caller can encode it while others change the list.
std::vector<Bytes> ListService::items(const std::string& list) {
  std::lock_guard<std::mutex> lock(mu_);
  return lists_[list];
}

// The range excludes toIndex: on [A, B, C], 1 to 3 gives [B, C], and 3 to 3 gives an empty list.
std::vector<Bytes> ListService::sub(const std::string& list, int32_t fromIndex, int32_t toIndex) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  check(items, fromIndex, true);
  check(items, toIndex, true);
  // Comes after both bounds checks, so an index outside the list is reported as such first. On
  // three items, 2 to 1 passes those checks and fails here; without this test the iterators below
  // would form an invalid range.
  if (fromIndex > toIndex) {
    throw ListIndexError{"fromIndex(" + std::to_string(fromIndex) + ") > toIndex(" + std::to_string(toIndex) +
                         ")"};
  }
  return Items(items.begin() + fromIndex, items.begin() + toIndex);
}

std::vector<Bytes> ListService::from(const std::string& list, int32_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  // An index equal to the size is valid and yields an empty result.
  check(items, index, true);
  return Items(items.begin() + index, items.end());
}

Bytes ListService::get(const std::string& list, int32_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  const Items& items = lists_[list];
  check(items, index, false);
  return items[static_cast<size_t>(index)];
}

// Duplicates are allowed, so appending cannot be refused and the answer is always true.
bool ListService::add(const std::string& list, const Bytes& item, const std::string& memberUuid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lists_[list].push_back(item);
  }
  fire(list, {Event{item, kItemAdded}}, memberUuid);
  return true;
}

void ListService::add(const std::string& list, int32_t index, const Bytes& item,
                      const std::string& memberUuid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& items = lists_[list];
    // Must stay under the same lock as the insert, since another request could shrink the list in
    // between. When it throws, neither the insert nor the event happens.
    check(items, index, true);
    items.insert(items.begin() + index, item);
  }
  fire(list, {Event{item, kItemAdded}}, memberUuid);
}

// Appends the items in one step under the lock, so no other request sees a part of them. One event
// per item follows in the given order; an empty input changes nothing and returns false.
bool ListService::addAll(const std::string& list, const std::vector<Bytes>& items,
                         const std::string& memberUuid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& held = lists_[list];
    held.insert(held.end(), items.begin(), items.end());
  }
  std::vector<Event> events;
  for (const Bytes& i : items) events.push_back(Event{i, kItemAdded});
  fire(list, events, memberUuid);
  return !items.empty();
}

bool ListService::addAll(const std::string& list, int32_t index, const std::vector<Bytes>& items,
                         const std::string& memberUuid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& held = lists_[list];
    check(held, index, true);
    // Later items shift behind the inserted block: [B, C] put at index 1 of [A, D] gives [A, B, C,
    // D]. An index equal to the size appends.
    held.insert(held.begin() + index, items.begin(), items.end());
  }
  std::vector<Event> events;
  for (const Bytes& i : items) events.push_back(Event{i, kItemAdded});
  fire(list, events, memberUuid);
  return !items.empty();
}

// Reported as a removal of the old item followed by an addition of the new one, even when the two
// are equal.
Bytes ListService::set(const std::string& list, int32_t index, const Bytes& item,
                       const std::string& memberUuid) {
  Bytes old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& items = lists_[list];
    check(items, index, false);
    // Moving the old item out leaves its slot without a usable value until the next line fills it;
    // both steps happen under the lock.
    old = std::move(items[static_cast<size_t>(index)]);
    items[static_cast<size_t>(index)] = item;
  }
  fire(list, {Event{old, kItemRemoved}, Event{item, kItemAdded}}, memberUuid);
  return old;
}

Bytes ListService::removeAt(const std::string& list, int32_t index, const std::string& memberUuid) {
  Bytes removed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& items = lists_[list];
    check(items, index, false);
    // The item has to be taken out before erase() destroys its slot, as the event and the return
    // value need it.
    removed = std::move(items[static_cast<size_t>(index)]);
    items.erase(items.begin() + index);
  }
  fire(list, {Event{removed, kItemRemoved}}, memberUuid);
  return removed;
}

// Removes the first occurrence: taking A from [A, B, A] leaves [B, A]. When the item is absent, it
// returns before any event is sent.
bool ListService::remove(const std::string& list, const Bytes& item, const std::string& memberUuid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& items = lists_[list];
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return false;
    items.erase(it);
  }
  fire(list, {Event{item, kItemRemoved}}, memberUuid);
  return true;
}

// Common core of removeAll() and retainAll(): drops the held items whose presence in `items`
// equals inItems. From [A, B, A] with items [A], true leaves [B] and false leaves [A, A]. The
// events list the removed items in list order.
bool ListService::removeWhere(const std::string& list, const std::vector<Bytes>& items, bool inItems,
                              const std::string& memberUuid) {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& held = lists_[list];
    for (auto it = held.begin(); it != held.end();) {
      bool listed = std::find(items.begin(), items.end(), *it) != items.end();
      if (listed == inItems) {
        // The comparison above is finished by now, so the item can be moved into the event before
        // its slot is erased.
        events.push_back(Event{std::move(*it), kItemRemoved});
        // erase() invalidates `it`; the iterator it returns points to the next item, which is why
        // the loop header does not advance.
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  fire(list, events, memberUuid);
  return !events.empty();
}

bool ListService::removeAll(const std::string& list, const std::vector<Bytes>& items,
                            const std::string& memberUuid) {
  return removeWhere(list, items, true, memberUuid);
}

// With an empty `items` nothing is listed, so the whole list is removed.
bool ListService::retainAll(const std::string& list, const std::vector<Bytes>& items,
                            const std::string& memberUuid) {
  return removeWhere(list, items, false, memberUuid);
}

// Listeners get one removal event per item. The registrations stay, unlike in destroy().
void ListService::clear(const std::string& list, const std::string& memberUuid) {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Items& held = lists_[list];
    // Leaves moved-from items in the list, so the clear below has to follow before the lock is
    // released.
    for (Bytes& i : held) events.push_back(Event{std::move(i), kItemRemoved});
    held.clear();
  }
  fire(list, events, memberUuid);
}

// Drops the items without removal events, and the registrations of this list with them. The two
// steps use separate locks, one after the other and never nested.
void ListService::destroy(const std::string& list) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lists_.erase(list);
  }
  listeners_.removeObject(list);
}

// Resets the whole service: the items and listeners of all lists go, without events.
void ListService::clear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lists_.clear();
  }
  listeners_.clear();
}

namespace {
constexpr int32_t kIndexOutOfBounds = 31;

ListService& lists(RequestContext& ctx) { return ctx.cluster().lists(); }
// The uuid of the member that received the request; it goes into the item events as their source.
std::string uuidOf(RequestContext& ctx) { return ctx.cluster().uuid(ctx.member()); }

// Runs an index operation; an index out of range is answered as error 31.
template <typename F>
Handler indexed(F operation) {
  // The wrapped handlers call the engine before they reply, so an index error is thrown while no
  // answer has been sent and the error is the single reply. Other exceptions pass through.
  return [operation](RequestContext& ctx) {
    try {
      operation(ctx);
    } catch (const ListIndexError& e) {
      ctx.replyError(kIndexOutOfBounds, e.message);
    }
  };
}

void size(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListSizeRequest>();
  replyInt(ctx, lists(ctx).size(m.name));
}

void isEmpty(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListIsEmptyRequest>();
  // Derived from size(), so a name never used counts as empty.
  replyBool(ctx, lists(ctx).size(m.name) == 0);
}

void contains(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListContainsRequest>();
  replyBool(ctx, lists(ctx).contains(m.name, m.item));
}

void containsAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListContainsAllRequest>();
  replyBool(ctx, lists(ctx).containsAll(m.name, m.items));
}

void add(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListAddRequest>();
  replyBool(ctx, lists(ctx).add(m.name, m.item, uuidOf(ctx)));
}

void remove(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListRemoveRequest>();
  replyBool(ctx, lists(ctx).remove(m.name, m.item, uuidOf(ctx)));
}

void addAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListAddAllRequest>();
  replyBool(ctx, lists(ctx).addAll(m.name, m.items, uuidOf(ctx)));
}

void removeAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListCompareAndRemoveAllRequest>();
  replyBool(ctx, lists(ctx).removeAll(m.name, m.items, uuidOf(ctx)));
}

void retainAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListCompareAndRetainAllRequest>();
  replyBool(ctx, lists(ctx).retainAll(m.name, m.items, uuidOf(ctx)));
}

void clear(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListClearRequest>();
  lists(ctx).clear(m.name, uuidOf(ctx));
  replyVoid(ctx);
}

void getAll(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListGetAllRequest>();
  replyDataList(ctx, lists(ctx).items(m.name));
}

void iterator(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListIteratorRequest>();
  // The reply carries the whole content at once, as for getAll(), so no iteration state is kept on
  // the member.
  replyDataList(ctx, lists(ctx).items(m.name));
}

void listIterator(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListListIteratorRequest>();
  // Sends the items from the index to the end; the client gets no items from before the index.
  replyDataList(ctx, lists(ctx).from(m.name, m.index));
}

void addAllWithIndex(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListAddAllWithIndexRequest>();
  replyBool(ctx, lists(ctx).addAll(m.name, m.index, m.items, uuidOf(ctx)));
}

void get(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListGetRequest>();
  replyData(ctx, lists(ctx).get(m.name, m.index));
}

void set(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListSetRequest>();
  replyData(ctx, lists(ctx).set(m.name, m.index, m.item, uuidOf(ctx)));
}

void addWithIndex(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListAddWithIndexRequest>();
  lists(ctx).add(m.name, m.index, m.item, uuidOf(ctx));
  replyVoid(ctx);
}

void removeWithIndex(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListRemoveWithIndexRequest>();
  replyData(ctx, lists(ctx).removeAt(m.name, m.index, uuidOf(ctx)));
}

void lastIndexOf(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListLastIndexOfRequest>();
  replyInt(ctx, lists(ctx).lastIndexOf(m.name, m.item));
}

void indexOf(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListIndexOfRequest>();
  replyInt(ctx, lists(ctx).indexOf(m.name, m.item));
}

void sub(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListSubRequest>();
  replyDataList(ctx, lists(ctx).sub(m.name, m.fromIndex, m.toIndex));
}

void addListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListAddListenerRequest>();
  // Passes the list service's own registrations, the ones its fire() sends to.
  registerItemListener(ctx, lists(ctx).listeners(), m.name, m.includeValue);
}

void removeListener(RequestContext& ctx) {
  auto m = ctx.decode<codec::ListRemoveListenerRequest>();
  // False when no registration with this id exists for this list name.
  replyBool(ctx, lists(ctx).listeners().remove(m.name, m.registrationId));
}
}  // namespace

// A handler whose engine method can throw ListIndexError must be wrapped in indexed(); unwrapped,
// the exception would leave the handler without a reply. indexOf and lastIndexOf go unwrapped
// because they return an index and take none.
void installListService(Dispatcher& d) {
  d.add(codec::ListSizeRequest::kType, size);
  d.add(codec::ListContainsRequest::kType, contains);
  d.add(codec::ListContainsAllRequest::kType, containsAll);
  d.add(codec::ListAddRequest::kType, add);
  d.add(codec::ListRemoveRequest::kType, remove);
  d.add(codec::ListAddAllRequest::kType, addAll);
  d.add(codec::ListCompareAndRemoveAllRequest::kType, removeAll);
  d.add(codec::ListCompareAndRetainAllRequest::kType, retainAll);
  d.add(codec::ListClearRequest::kType, clear);
  d.add(codec::ListGetAllRequest::kType, getAll);
  d.add(codec::ListAddListenerRequest::kType, addListener);
  d.add(codec::ListRemoveListenerRequest::kType, removeListener);
  d.add(codec::ListIsEmptyRequest::kType, isEmpty);
  d.add(codec::ListAddAllWithIndexRequest::kType, indexed(addAllWithIndex));
  d.add(codec::ListGetRequest::kType, indexed(get));
  d.add(codec::ListSetRequest::kType, indexed(set));
  d.add(codec::ListAddWithIndexRequest::kType, indexed(addWithIndex));
  d.add(codec::ListRemoveWithIndexRequest::kType, indexed(removeWithIndex));
  d.add(codec::ListLastIndexOfRequest::kType, lastIndexOf);
  d.add(codec::ListIndexOfRequest::kType, indexOf);
  d.add(codec::ListSubRequest::kType, indexed(sub));
  d.add(codec::ListIteratorRequest::kType, iterator);
  d.add(codec::ListListIteratorRequest::kType, indexed(listIterator));
}

}  // namespace testmember
}  // namespace korvane
