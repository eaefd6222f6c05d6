// Set engine.
#include "member/service/SetStore.h"

#include <algorithm>

namespace korvane {
namespace testmember {

// Keeps each set as a vector of distinct blobs, searched from the front, which preserves insertion
// order at the price of a linear lookup. Public methods take the mutex themselves, while this
// helper takes none and relies on its caller holding it when the items belong to a stored set.
// Single-item changes go through the bulk ones.
bool SetStore::has(const Items& items, const Bytes& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

int32_t SetStore::size(const std::string& set) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sets_.find(set);
  return it == sets_.end() ? 0 : static_cast<int32_t>(it->second.size());
}

bool SetStore::contains(const std::string& set, const Bytes& item) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sets_.find(set);
  return it != sets_.end() && has(it->second, item);
}

bool SetStore::containsAll(const std::string& set, const std::vector<Bytes>& items) {
  std::lock_guard<std::mutex> lock(mu_);
  // Makes an empty entry when the set is unknown; an empty `items` then still gives true.
  const Items& present = sets_[set];
  return std::all_of(items.begin(), items.end(), [&](const Bytes& i) { return has(present, i); });
}

std::vector<Bytes> SetStore::getAll(const std::string& set) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sets_.find(set);
  return it == sets_.end() ? Items() : it->second;
}

// Takes no lock here: addAll() does, and std::mutex must not be locked twice by one thread.
bool SetStore::add(const std::string& set, const Bytes& item) { return !addAll(set, {item}).empty(); }

bool SetStore::remove(const std::string& set, const Bytes& item) { return !removeAll(set, {item}).empty(); }

std::vector<Bytes> SetStore::addAll(const std::string& set, const std::vector<Bytes>& items) {
  std::lock_guard<std::mutex> lock(mu_);
  Items& present = sets_[set];
  Items added;
  for (const Bytes& i : items) {
    // Checks against the growing set, so [b, a, b] added to [a] stores and returns b once.
    if (has(present, i)) continue;
    present.push_back(i);
    added.push_back(i);
  }
  return added;
}

std::vector<Bytes> SetStore::removeAll(const std::string& set, const std::vector<Bytes>& items) {
  std::lock_guard<std::mutex> lock(mu_);
  Items& present = sets_[set];
  Items removed;
  Items kept;
  // Both halves keep their order: removing [c, a] from [a, b, c] returns [a, c] and keeps [b]. The
  // lookup is done before the item is moved.
  for (Bytes& i : present) (has(items, i) ? removed : kept).push_back(std::move(i));
  present.swap(kept);
  return removed;
}

std::vector<Bytes> SetStore::retainAll(const std::string& set, const std::vector<Bytes>& items) {
  std::lock_guard<std::mutex> lock(mu_);
  Items& present = sets_[set];
  Items removed;
  Items kept;
  for (Bytes& i : present) (has(items, i) ? kept : removed).push_back(std::move(i));
  present.swap(kept);
  return removed;
}

std::vector<Bytes> SetStore::clear(const std::string& set) {
  std::lock_guard<std::mutex> lock(mu_);
  Items removed;
  // Leaves an empty set behind; unlike destroy(), the registrations stay.
  removed.swap(sets_[set]);
  return removed;
}

void SetStore::destroy(const std::string& set) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sets_.erase(set);
  }
  // Runs after mu_ is released, so the store is not locked during the call.
  listeners_.removeObject(set);
}

void SetStore::clear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sets_.clear();
  }
  listeners_.clear();
}

}  // namespace testmember
}  // namespace korvane
