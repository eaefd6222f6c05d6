// Journal of received frames.
#include "member/server/Journal.h"

namespace korvane {
namespace testmember {

// Keeps the entries of received frames in order of arrival under one mutex, and lets tests copy,
// count or wait for those that satisfy a predicate. Storing an entry wakes the waiting threads,
// which then count again. Predicates run with the mutex held, so one that calls back into a
// locking method of the same journal would deadlock.
void Journal::record(JournalEntry entry) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    entry.sequence = next_++;
    entries_.push_back(std::move(entry));
    if (capacity_ > 0 && entries_.size() > capacity_) entries_.pop_front();
  }
  changed_.notify_all();
}

std::vector<JournalEntry> Journal::entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<JournalEntry>(entries_.begin(), entries_.end());
}

std::vector<JournalEntry> Journal::select(const Predicate& p) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<JournalEntry> out;
  for (const JournalEntry& e : entries_) {
    if (p(e)) out.push_back(e);
  }
  return out;
}

std::vector<JournalEntry> Journal::ofType(uint16_t type) const {
  return select([type](const JournalEntry& e) { return e.type == type; });
}

size_t Journal::count(const Predicate& p) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const JournalEntry& e : entries_) {
    if (p(e)) ++n;
  }
  return n;
}

bool Journal::waitFor(const Predicate& p, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The count covers entries stored before the call too, and starts over at each wake-up because
  // entries may have been dropped meanwhile.
  return changed_.wait_for(lock, timeout, [&] {
    size_t k = 0;
    for (const JournalEntry& e : entries_) {
      if (p(e)) ++k;
    }
    return k >= n;
  });
}

void Journal::setCapacity(size_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  capacity_ = capacity;
}

// Only stores the limit; record() does not cut payloads.
void Journal::setPayloadLimit(size_t bytes) { payloadLimit_ = bytes; }

size_t Journal::payloadLimit() const { return payloadLimit_.load(); }

uint64_t Journal::recorded() const {
  std::lock_guard<std::mutex> lock(mu_);
  // next_ is the number the next entry will get: 4 after three records. clear() leaves it alone,
  // so numbering goes on.
  return next_ - 1;
}

void Journal::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

}  // namespace testmember
}  // namespace korvane
