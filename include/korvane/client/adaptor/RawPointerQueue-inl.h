// Template definitions of RawPointerQueue.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_INL_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_INL_H_

#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {
namespace adaptor {

// Items cross this adaptor as Data: offer serializes here, and peek, take and toArray deserialize
// with the same client service. Only size is a plain forward to the typed queue.
template <typename E>
RawPointerQueue<E>::RawPointerQueue(IQueue<E>& queue)
    : queue_(queue), serializationService_(queue.getContext().getSerializationService()) {}

template <typename E>
bool RawPointerQueue<E>::offer(const E& element) {
  // The qualified name picks the untyped offer of IQueueImpl, which accepts the blob made here;
  // the 0 is the time-out, so the call does not wait.
  return queue_.proxy::IQueueImpl::offer(serializationService_.template toData<E>(&element), 0);
}

template <typename E>
std::unique_ptr<DataArray<E> > RawPointerQueue<E>::toArray() {
  return std::unique_ptr<DataArray<E> >(
      new impl::DataArrayImpl<E>(queue_.toArrayData(), serializationService_));
}

template <typename E>
int RawPointerQueue<E>::size() {
  return queue_.size();
}

template <typename E>
std::unique_ptr<E> RawPointerQueue<E>::peek() {
  // The blob stays owned by this local while toObject reads it.
  std::unique_ptr<serialization::pimpl::Data> data = queue_.peekData();
  return serializationService_.template toObject<E>(data.get());
}

template <typename E>
std::unique_ptr<E> RawPointerQueue<E>::take() {
  // The -1 is passed as the time-out and makes this poll wait without limit, so the calling thread
  // can block indefinitely.
  std::unique_ptr<serialization::pimpl::Data> data = queue_.pollData(-1);
  return serializationService_.template toObject<E>(data.get());
}

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_INL_H_
