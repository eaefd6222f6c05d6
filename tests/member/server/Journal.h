// Record of every frame the members received, for tests to query.
#ifndef KORVANE_TESTMEMBER_SERVER_JOURNAL_H_
#define KORVANE_TESTMEMBER_SERVER_JOURNAL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

struct JournalEntry {
  uint64_t sequence = 0;  // order of arrival over the whole cluster, from 1
  int member = -1;        // index of the receiving member
  int32_t memberPort = 0;
  int connectionId = 0;    // the member side's id of the connection, unique in the cluster
  std::string clientUuid;  // the client's uuid once the connection authenticated, else empty
  bool ownerConnection = false;
  uint16_t type = 0;
  uint8_t flags = 0;
  int64_t correlationId = 0;
  int32_t framePartitionId = -1;     // as sent in the header
  int32_t computedPartitionId = -1;  // from the key (or routing name); -1 when the request has neither
  int ownerMember = -1;              // owner of computedPartitionId when the frame arrived; -1 if none
  Bytes payload;                     // at most the journal's payload limit of the first bytes

  // True when the request has a partition and arrived at the member that owned it.
  bool reachedOwner() const { return computedPartitionId >= 0 && ownerMember == member; }
};

// Thread-safe. Entries are copies; waits are bounded by the caller's time-out.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  using Predicate = std::function<bool(const JournalEntry&)>;

  // Stamps the sequence number and stores the entry.
  void record(JournalEntry entry);
  std::vector<JournalEntry> entries() const;
  std::vector<JournalEntry> select(const Predicate& p) const;
  std::vector<JournalEntry> ofType(uint16_t type) const;
  size_t count(const Predicate& p) const;
  // Waits until at least n entries satisfy p, or the time-out passes. Returns whether they did.
  bool waitFor(const Predicate& p, size_t n, std::chrono::milliseconds timeout) const;
  void clear();
  // Keeps at most this many entries, dropping the oldest (0: no limit, the default).
  void setCapacity(size_t capacity);
  // Frames recorded since the start, including dropped ones.
  uint64_t recorded() const;
  // Entries keep at most this many bytes of their payload (default: all). A benchmark's member keeps none,
  // so that large values are not copied into the journal.
  void setPayloadLimit(size_t bytes);
  size_t payloadLimit() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::deque<JournalEntry> entries_;
  uint64_t next_ = 1;
  size_t capacity_ = 0;
  std::atomic<size_t> payloadLimit_{SIZE_MAX};
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_JOURNAL_H_
