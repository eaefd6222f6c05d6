// Ringbuffer<E>: the typed interface of a distributed ringbuffer, a bounded store of items numbered by
// sequence in the order they were added.
#ifndef KORVANE_CLIENT_RINGBUFFER_H_
#define KORVANE_CLIENT_RINGBUFFER_H_

#include <cstdint>
#include <memory>

#include "korvane/client/IDistributedObject.h"

namespace korvane {
namespace client {

// Handed out by KorvaneClient::getRingbuffer as a shared pointer; it must not be used after its client is
// destroyed. Every operation is one request to the member that owns the ringbuffer's partition and blocks
// the caller until the answer; failures (error replies as their exception class, a closed client) reach
// the caller unchanged (KorvaneClient.h lists them). Any thread may call any operation.
template <typename E>
class Ringbuffer : public IDistributedObject {
 public:
  ~Ringbuffer() override {}

  // The number of item slots; asked once per proxy, then remembered.
  virtual int64_t capacity() = 0;
  // The number of items held.
  virtual int64_t size() = 0;
  // The sequence of the newest item (-1 while the ringbuffer never held one).
  virtual int64_t tailSequence() = 0;
  // The sequence of the oldest item still held.
  virtual int64_t headSequence() = 0;
  // Free slots, as the member reports them.
  virtual int64_t remainingCapacity() = 0;
  // Stores a copy of `item` (overwriting the oldest item when full) and returns the sequence it got.
  virtual int64_t add(const E& item) = 0;
  // The item at `sequence`, owned by the caller; empty when the member has none there or it is the null
  // value. A sequence the ringbuffer no longer holds fails with the member's error (StaleSequenceException
  // as the cause of an ExecutionException).
  virtual std::unique_ptr<E> readOne(int64_t sequence) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_RINGBUFFER_H_
