// IQueueImpl.
#include "korvane/client/proxy/IQueueImpl.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/codec/QueueAddAllCodec.h"
#include "korvane/client/protocol/codec/QueueAddListenerCodec.h"
#include "korvane/client/protocol/codec/QueueClearCodec.h"
#include "korvane/client/protocol/codec/QueueCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/QueueCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/QueueContainsAllCodec.h"
#include "korvane/client/protocol/codec/QueueContainsCodec.h"
#include "korvane/client/protocol/codec/QueueDrainToMaxSizeCodec.h"
#include "korvane/client/protocol/codec/QueueIteratorCodec.h"
#include "korvane/client/protocol/codec/QueueOfferCodec.h"
#include "korvane/client/protocol/codec/QueuePeekCodec.h"
#include "korvane/client/protocol/codec/QueuePollCodec.h"
#include "korvane/client/protocol/codec/QueueRemainingCapacityCodec.h"
#include "korvane/client/protocol/codec/QueueRemoveCodec.h"
#include "korvane/client/protocol/codec/QueueRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/QueueSizeCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {
namespace proxy {

using serialization::pimpl::Data;
namespace codec = protocol::codec;

// A queue is not spread over partitions: its one partition comes from the serialized instance name
// and is stored, so the keyless methods below all reach the same place. The ProxyImpl base is
// constructed before partitionId_, so the base already holds the name and context when the
// partition is worked out.
IQueueImpl::IQueueImpl(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:queueService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

IQueueImpl::~IQueueImpl() {}

// The timeout is given in milliseconds and forwarded unchanged, with no check for zero or negative
// values. The wait is a field of the request, not a loop on the client.
bool IQueueImpl::offer(const Data& element, long timeoutInMillis) {
  return invokeAndGetResult<bool, codec::QueueOfferCodec::ResponseParameters>(
      codec::QueueOfferCodec::RequestParameters::encode(getName(), element,
                                                        static_cast<int64_t>(timeoutInMillis)),
      partitionId_);
}

// Sends the wait time along, in milliseconds like offer. The result is an owning pointer that may
// be null by type, so test it before use.
std::unique_ptr<Data> IQueueImpl::pollData(long timeoutInMillis) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::QueuePollCodec::ResponseParameters>(
      codec::QueuePollCodec::RequestParameters::encode(getName(), static_cast<int64_t>(timeoutInMillis)),
      partitionId_);
}

// Has no timeout field, unlike pollData, so there is no way to ask for a wait here.
std::unique_ptr<Data> IQueueImpl::peekData() {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::QueuePeekCodec::ResponseParameters>(
      codec::QueuePeekCodec::RequestParameters::encode(getName()), partitionId_);
}

int IQueueImpl::size() {
  return invokeAndGetResult<int, codec::QueueSizeCodec::ResponseParameters>(
      codec::QueueSizeCodec::RequestParameters::encode(getName()), partitionId_);
}

// A separate request from size(). Calling both gives two readings taken at different moments,
// which need not add up to the capacity while others use the queue.
int IQueueImpl::remainingCapacity() {
  return invokeAndGetResult<int, codec::QueueRemainingCapacityCodec::ResponseParameters>(
      codec::QueueRemainingCapacityCodec::RequestParameters::encode(getName()), partitionId_);
}

bool IQueueImpl::remove(const Data& element) {
  return invokeAndGetResult<bool, codec::QueueRemoveCodec::ResponseParameters>(
      codec::QueueRemoveCodec::RequestParameters::encode(getName(), element), partitionId_);
}

bool IQueueImpl::contains(const Data& element) {
  return invokeAndGetResult<bool, codec::QueueContainsCodec::ResponseParameters>(
      codec::QueueContainsCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// The whole list goes out in one message. No grouping by partition is needed, as in the map's
// putAll, because the queue has one partition.
bool IQueueImpl::containsAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::QueueContainsAllCodec::ResponseParameters>(
      codec::QueueContainsAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// An empty list is sent like any other; there is no shortcut on the client. The bool is the
// decoded reply, not a count of elements added.
bool IQueueImpl::addAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::QueueAddAllCodec::ResponseParameters>(
      codec::QueueAddAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

bool IQueueImpl::removeAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::QueueCompareAndRemoveAllCodec::ResponseParameters>(
      codec::QueueCompareAndRemoveAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// Takes the same arguments as removeAll but asks for the opposite, so the two codecs must not be
// mixed up. An early return for an empty list would be wrong here, since retaining nothing is not
// the same as doing nothing.
bool IQueueImpl::retainAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::QueueCompareAndRetainAllCodec::ResponseParameters>(
      codec::QueueCompareAndRetainAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

void IQueueImpl::clear() {
  invoke(codec::QueueClearCodec::RequestParameters::encode(getName()), partitionId_);
}

// Uses the iterator codec, yet the reply is one complete vector: later changes to the queue do not
// show in it.
std::vector<Data> IQueueImpl::toArrayData() {
  return invokeAndGetResult<std::vector<Data>, codec::QueueIteratorCodec::ResponseParameters>(
      codec::QueueIteratorCodec::RequestParameters::encode(getName()), partitionId_);
}

// The request carries a signed 32-bit limit. A maxElements of 10 is sent as 10, while 3000000000
// is sent as 2147483647; a plain cast would typically have turned it into -1294967296.
std::vector<Data> IQueueImpl::drainToData(unsigned int maxElements) {
  // Cut, not wrapped: a wrapped count would reach the member as a negative limit.
  const int32_t maxSize = static_cast<int32_t>(
      std::min<unsigned int>(maxElements, static_cast<unsigned int>(std::numeric_limits<int32_t>::max())));
  return invokeAndGetResult<std::vector<Data>, codec::QueueDrainToMaxSizeCodec::ResponseParameters>(
      codec::QueueDrainToMaxSizeCodec::RequestParameters::encode(getName(), maxSize), partitionId_);
}

// The proxy owns the handler from the first line, so a failure while building the codec frees it.
// The registration is made without partitionId_, although the other requests use it. Keep the
// returned id for removeItemListener.
std::string IQueueImpl::addItemListener(impl::BaseEventHandler* handler, bool includeValue) {
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::QueueAddListenerCodec(getName(), includeValue, false));
  // release() belongs in the call and no earlier: anything that threw between the two would leak
  // the handler.
  return registerListener(std::move(addCodec), owned.release());
}

// The bool comes straight from the listener service. The codec is a local object, valid for the
// length of the call.
bool IQueueImpl::removeItemListener(const std::string& registrationId) {
  codec::QueueRemoveListenerCodec removeCodec(getName(), registrationId);
  return getContext().getServerListenerService().deRegisterListener(removeCodec);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
