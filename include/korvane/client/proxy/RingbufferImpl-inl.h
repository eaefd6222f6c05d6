// Template definitions of RingbufferImpl.
#ifndef KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_INL_H_
#define KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_INL_H_

#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/RingbufferAddCodec.h"
#include "korvane/client/protocol/codec/RingbufferCapacityCodec.h"
#include "korvane/client/protocol/codec/RingbufferHeadSequenceCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadManyCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadOneCodec.h"
#include "korvane/client/protocol/codec/RingbufferRemainingCapacityCodec.h"
#include "korvane/client/protocol/codec/RingbufferSizeCodec.h"
#include "korvane/client/protocol/codec/RingbufferTailSequenceCodec.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace proxy {

namespace ringbuffer_detail {
// Turns each ringbuffer call into one codec-encoded request for the partition fixed in the
// constructor. Calls answered by a plain number go through invokeForLong; add and readOne also
// convert items through the serialization service, while readManyAsync hands back a future whose
// reply is still undecoded. Only the capacity is remembered between calls, so size and sequences
// are asked afresh each time and may be outdated once they arrive.
constexpr int32_t kOverflowOverwrite = 0;
// The function-local static is built on first use, so a proxy made during static initialization
// still finds a valid name, and the returned reference stays good afterwards.
inline const std::string& serviceName() {
  static const std::string kName("kv:impl:ringbufferService");
  return kName;
}
}  // namespace ringbuffer_detail

template <typename E>
RingbufferImpl<E>::RingbufferImpl(const std::string& objectName, spi::ClientContext* context)
    : ProxyImpl(ringbuffer_detail::serviceName(), objectName, context), bufferCapacity_(-1), partitionId_(0) {
  // The base must be constructed first, because toData and getPartitionId work through its
  // context. The 0 given to partitionId_ is replaced here; the name never changes, so the
  // partition is computed once.
  serialization::pimpl::Data nameData = toData<std::string>(objectName);
  partitionId_ = getPartitionId(nameData);
}

template <typename E>
RingbufferImpl<E>::~RingbufferImpl() {}

template <typename E>
const std::string& RingbufferImpl<E>::getServiceName() const {
  // The qualified call picks the base's version; unqualified, this override would call itself
  // without end.
  return ProxyImpl::getServiceName();
}

template <typename E>
const std::string& RingbufferImpl<E>::getName() const {
  return ProxyImpl::getName();
}

template <typename E>
void RingbufferImpl<E>::destroy() {
  ProxyImpl::destroy();
}

// Codec must offer RequestParameters::encode taking just the name, and ResponseParameters whose
// response fits int64_t.
template <typename E>
template <typename Codec>
int64_t RingbufferImpl<E>::invokeForLong() {
  std::unique_ptr<protocol::ClientMessage> request = Codec::RequestParameters::encode(getName());
  return invokeAndGetResult<int64_t, typename Codec::ResponseParameters>(std::move(request), partitionId_);
}

template <typename E>
int64_t RingbufferImpl<E>::capacity() {
  {
    // The inner block releases the mutex before the request below, so a slow member does not hold
    // up other callers. With 10000 remembered, the call returns here and sends nothing.
    util::LockGuard guard(mutex_);
    if (bufferCapacity_ != -1) {
      return bufferCapacity_;
    }
  }
  // If this throws, bufferCapacity_ is still -1 and the next call asks again.
  const int64_t answer = invokeForLong<protocol::codec::RingbufferCapacityCodec>();
  util::LockGuard guard(mutex_);
  bufferCapacity_ = answer;
  // The value is copied out before the guard is released, so the read is still under the mutex.
  return bufferCapacity_;
}

template <typename E>
int64_t RingbufferImpl<E>::size() {
  return invokeForLong<protocol::codec::RingbufferSizeCodec>();
}

template <typename E>
int64_t RingbufferImpl<E>::tailSequence() {
  return invokeForLong<protocol::codec::RingbufferTailSequenceCodec>();
}

template <typename E>
int64_t RingbufferImpl<E>::headSequence() {
  return invokeForLong<protocol::codec::RingbufferHeadSequenceCodec>();
}

template <typename E>
int64_t RingbufferImpl<E>::remainingCapacity() {
  return invokeForLong<protocol::codec::RingbufferRemainingCapacityCodec>();
}

template <typename E>
int64_t RingbufferImpl<E>::add(const E& item) {
  // Serializing comes first, so an item that fails to serialize throws before any request is sent.
  serialization::pimpl::Data itemData = toData<E>(item);
  std::unique_ptr<protocol::ClientMessage> request =
      protocol::codec::RingbufferAddCodec::RequestParameters::encode(
          getName(), ringbuffer_detail::kOverflowOverwrite, itemData);
  return invokeAndGetResult<int64_t, protocol::codec::RingbufferAddCodec::ResponseParameters>(
      std::move(request), partitionId_);
}

template <typename E>
std::unique_ptr<E> RingbufferImpl<E>::readOne(int64_t sequence) {
  std::unique_ptr<protocol::ClientMessage> request =
      protocol::codec::RingbufferReadOneCodec::RequestParameters::encode(getName(), sequence);
  // Uses invoke directly because the nullable blob must be checked before it is turned into an
  // object; response has to live until decode is done.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request), partitionId_);
  protocol::codec::RingbufferReadOneCodec::ResponseParameters result =
      protocol::codec::RingbufferReadOneCodec::ResponseParameters::decode(*response);
  // A missing blob and a blob holding null both give an empty pointer, so the caller cannot tell
  // them apart.
  if (!result.response) {
    return std::unique_ptr<E>();
  }
  // The null value reads as no object.
  return toObject<E>(*result.response);
}

template <typename E>
connection::CallFuture RingbufferImpl<E>::readManyAsync(int64_t startSequence, int32_t minCount,
                                                        int32_t maxCount) {
  // The start sequence and both counts are passed on as given; this method does no range check.
  std::unique_ptr<protocol::ClientMessage> request =
      protocol::codec::RingbufferReadManyCodec::RequestParameters::encode(getName(), startSequence, minCount,
                                                                          maxCount, nullptr);
  return invokeAndGetFuture(std::move(request), partitionId_);
}

template <typename E>
serialization::pimpl::SerializationService& RingbufferImpl<E>::getSerializationService() const {
  // getContext is protected, so this public method lets a holder of the future from readManyAsync
  // deserialize the items itself.
  return getContext().getSerializationService();
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_INL_H_
