// IQueueImpl: the untyped queue proxy; every operation sends one queue request with serialized items to the
// owner of the partition of the queue's name.
#ifndef KORVANE_CLIENT_PROXY_IQUEUEIMPL_H_
#define KORVANE_CLIENT_PROXY_IQUEUEIMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// A plain value made locally (sends nothing); all items of a queue live in the partition of its name, fixed
// at construction. Every call blocks the caller until the reply; member errors reach the caller as their own
// exception classes. Time-outs are milliseconds and go to the member unchanged (-1: no limit, 0: no wait).
// Any number of threads may use one proxy. Destroying the value leaves the queue in the cluster.
class IQueueImpl : public ProxyImpl {
 public:
  // Service "kv:impl:queueService". REQUIRES: the client's partition table is loaded (a started client).
  IQueueImpl(const std::string& instanceName, spi::ClientContext* context);
  ~IQueueImpl() override;

  // True when the member took the item within the time-out.
  bool offer(const serialization::pimpl::Data& element, long timeoutInMillis);
  // The removed head, owned by the caller; empty when none came within the time-out.
  std::unique_ptr<serialization::pimpl::Data> pollData(long timeoutInMillis);
  // The head, left in the queue; empty when the queue is empty.
  std::unique_ptr<serialization::pimpl::Data> peekData();
  int size();
  int remainingCapacity();
  // True when an equal item was removed.
  bool remove(const serialization::pimpl::Data& element);
  bool contains(const serialization::pimpl::Data& element);
  bool containsAll(const std::vector<serialization::pimpl::Data>& elements);
  // The bulk changes return the member's answer (whether the queue changed).
  bool addAll(const std::vector<serialization::pimpl::Data>& elements);
  bool removeAll(const std::vector<serialization::pimpl::Data>& elements);
  bool retainAll(const std::vector<serialization::pimpl::Data>& elements);
  void clear();
  // Every item, head first, in the member's order; the caller owns the blobs.
  std::vector<serialization::pimpl::Data> toArrayData();
  // Removes up to `maxElements` items from the head (a count above the int32 range asks for all) and
  // returns them.
  std::vector<serialization::pimpl::Data> drainToData(unsigned int maxElements);

  // Registers `handler` (taken over: the registration owns it; it must derive from
  // QueueAddListenerCodec::AbstractEventHandler) for this queue's item events on a random member; returns
  // the registration id.
  std::string addItemListener(impl::BaseEventHandler* handler, bool includeValue);
  // True when the registration existed and was removed; an unknown id sends nothing.
  bool removeItemListener(const std::string& registrationId);

 private:
  int partitionId_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_IQUEUEIMPL_H_
