// Ringbuffer requests (0x19xx) and the ringbuffers of a test cluster: bounded, sequence-numbered stores of
// blobs kept as given, with reads that wait parked on the member until enough items exist.
#ifndef KORVANE_TESTMEMBER_SERVICE_RINGBUFFERSERVICE_H_
#define KORVANE_TESTMEMBER_SERVICE_RINGBUFFERSERVICE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

class Dispatcher;
class RequestContext;

// Files the handlers of the ringbuffer request types; the data lives in the cluster's RingbufferStore.
void installRingbufferService(Dispatcher& dispatcher);

// Thread-safe; one mutex. A ringbuffer is made on first use with the capacity configured for its name (else
// the default). Sequences start at 0; an empty ringbuffer has head 0 and tail -1; once full, every further
// added item drops the oldest (head + 1) unless the overflow policy is FAIL.
class RingbufferStore {
 public:
  static constexpr int64_t kDefaultCapacity = 10000;
  // The most items one read may ask for, as members allow.
  static constexpr int32_t kMaxReadBatch = 1000;
  static constexpr int32_t kOverwrite = 0;
  static constexpr int32_t kFail = 1;

  enum class ReadStatus {
    kItem,    // head <= sequence <= tail
    kStale,   // sequence < head: the item fell off
    kAbsent,  // sequence > tail: nothing there yet
  };

  RingbufferStore() = default;
  ~RingbufferStore();
  RingbufferStore(const RingbufferStore&) = delete;
  RingbufferStore& operator=(const RingbufferStore&) = delete;

  // Configuration for ringbuffers made from now on (a capacity below 1 counts as 1).
  void setDefaultCapacity(int64_t capacity);
  void setCapacity(const std::string& name, int64_t capacity);
  // How long a read waits for its minimum count before it is answered with what is there (possibly
  // nothing); default one minute.
  void setReadWaitLimit(std::chrono::milliseconds limit);
  std::chrono::milliseconds readWaitLimit();

  int64_t capacity(const std::string& name);
  int64_t size(const std::string& name);
  int64_t headSequence(const std::string& name);
  int64_t tailSequence(const std::string& name);
  int64_t remainingCapacity(const std::string& name);

  // The sequence of the stored item, or -1 when the policy is FAIL and no slot is free. REQUIRES: a known
  // policy. Wakes parked readers.
  int64_t add(const std::string& name, const Bytes& item, int32_t overflowPolicy);
  // All or nothing: -1 when the policy is FAIL and fewer slots than items are free, else the sequence of
  // the last item. REQUIRES: items not empty and a known policy.
  int64_t addAll(const std::string& name, const std::vector<Bytes>& items, int32_t overflowPolicy);
  ReadStatus readOne(const std::string& name, int64_t sequence, Bytes* item);
  // Answers the request with up to maxCount items from startSequence as soon as at least minCount exist:
  // at once, or parked (other requests go on) until adds bring them, the wait limit passes, the ringbuffer
  // is destroyed (error 15) or the sequence falls off meanwhile (stale). Checks the arguments first.
  void readMany(RequestContext& ctx, const std::string& name, int64_t startSequence, int32_t minCount,
                int32_t maxCount);
  // Items of the ringbuffer (head first), for tests.
  std::vector<Bytes> items(const std::string& name);
  // How many reads are parked on the ringbuffer, for tests.
  size_t parkedReads(const std::string& name);

  // Drops the ringbuffer; parked reads fail with error 15. The next use makes a new, empty one.
  void destroy(const std::string& name);
  // Drops every ringbuffer and parked read without answering (cluster shut-down).
  void clear();

 private:
  // A read parked until its minimum count of items exists.
  struct Reader {
    uint64_t id;
    std::shared_ptr<RequestContext> request;
    int64_t startSequence;
    int32_t minCount;
    int32_t maxCount;
  };
  struct Ring {
    int64_t capacity = kDefaultCapacity;
    int64_t head = 0;
    std::deque<Bytes> items;
    std::vector<Reader> readers;
    int64_t tail() const { return head + static_cast<int64_t>(items.size()) - 1; }
  };
  // Sends one read's answer; runs outside the mutex.
  using Answer = std::function<void()>;

  Ring& ringLocked(const std::string& name);
  static void appendLocked(Ring& ring, const Bytes& item);
  // The answer of a read of `ring` when it can be given now (items, or the stale error); else empty. With
  // `atLimit` the read is answered with what there is.
  static Answer tryReadLocked(const Ring& ring, const Reader& reader, bool atLimit);
  // Answers of the parked readers that can go now; drops those whose connection closed.
  static std::vector<Answer> wakeLocked(Ring& ring);

  std::mutex mu_;
  std::map<std::string, Ring> rings_;
  std::map<std::string, int64_t> capacities_;
  int64_t defaultCapacity_ = kDefaultCapacity;
  std::chrono::milliseconds readWaitLimit_{60000};
  uint64_t nextReaderId_ = 1;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_RINGBUFFERSERVICE_H_
