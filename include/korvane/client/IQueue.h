// IQueue<E>: the typed front end of a distributed queue; serializes the application's items and
// deserializes the answers.
#ifndef KORVANE_CLIENT_IQUEUE_H_
#define KORVANE_CLIENT_IQUEUE_H_

#include <cstddef>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/ItemListener.h"
#include "korvane/client/proxy/IQueueImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename E>
class RawPointerQueue;
}

// A plain value handed out by KorvaneClient::getQueue (sends nothing); any number of front ends may name one
// queue. It must not outlive its client. E is any type the serialization service writes and reads,
// default-constructible and copyable. The untyped operations of IQueueImpl (size, remainingCapacity, clear,
// removeItemListener, destroy and the Data forms) stay reachable through the base.
//
// Single results are shared pointers owned by the caller, empty when the member returned no item;
// collections are vectors of copies in the member's order (an item that deserializes to no object stays
// default-constructed). Time-outs are milliseconds, sent unchanged. Any number of threads may use one front
// end; a waiting call (put, take, a poll or offer with a time-out) blocks only its caller. Failures are those
// of every front end (KorvaneClient.h).
template <typename E>
class IQueue : public proxy::IQueueImpl {
 public:
  IQueue(const std::string& instanceName, spi::ClientContext* context);
  ~IQueue() override;

  // Without waiting (time-out 0): true when the queue took the item.
  bool offer(const E& element);
  // Waits up to the time-out for room; -1 waits without limit.
  bool offer(const E& element, long timeoutInMillis);
  // Waits without limit for room (an offer with time-out -1).
  void put(const E& element);
  // The removed head; empty when none came within the time-out (0: no wait, -1: no limit).
  boost::shared_ptr<E> poll(long timeoutInMillis);
  // Waits without limit for the head (a poll with time-out -1).
  boost::shared_ptr<E> take();
  // The head, left in the queue; empty when the queue is empty.
  boost::shared_ptr<E> peek();
  bool contains(const E& element);
  bool containsAll(const std::vector<E>& elements);
  // True when an equal item was removed.
  bool remove(const E& element);
  // The bulk changes return the member's answer (whether the queue changed).
  bool addAll(const std::vector<E>& elements);
  bool removeAll(const std::vector<E>& elements);
  bool retainAll(const std::vector<E>& elements);
  // Copies of every item, head first.
  std::vector<E> toArray();
  // Removes every item (drainTo(elements, maxElements): at most that many) from the head and appends
  // copies to `elements`; returns how many were appended.
  size_t drainTo(std::vector<E>& elements);
  size_t drainTo(std::vector<E>& elements, unsigned int maxElements);

  // Registers `listener` (borrowed: it must stay alive until removeItemListener or the client's shut-down)
  // for this queue's item events, which it gets on "kv.inListener"; items travel with the events only when
  // `includeValue` is true. Returns the registration id for removeItemListener.
  std::string addItemListener(ItemListener<E>& listener, bool includeValue);

 private:
  friend class adaptor::RawPointerQueue<E>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/IQueue-inl.h"

#endif  // KORVANE_CLIENT_IQUEUE_H_
