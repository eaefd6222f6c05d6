// RawPointerQueue<E>: the owning-pointer front end of a queue: single items come back as owned pointers and
// the whole content as a lazily deserialized DataArray.
#ifndef KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_H_
#define KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_H_

#include <memory>

#include "korvane/client/DataArray.h"
#include "korvane/client/IQueue.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace adaptor {

// Borrows the wrapped queue, which must outlive the adaptor, and its client's serialization service. Every
// call blocks like the queue's own.
template <typename E>
class RawPointerQueue {
 public:
  explicit RawPointerQueue(IQueue<E>& queue);

  RawPointerQueue(const RawPointerQueue&) = delete;
  RawPointerQueue& operator=(const RawPointerQueue&) = delete;

  // Without waiting: true when the queue took the item.
  bool offer(const E& element);
  // Every item, head first; each is deserialized when first read. The caller owns the array, which may be
  // read after the adaptor is gone but not after the client is.
  std::unique_ptr<DataArray<E> > toArray();
  int size();
  // The head, left in the queue, owned by the caller; empty when the queue is empty.
  std::unique_ptr<E> peek();
  // Waits without limit for the head and returns it, removed, owned by the caller (empty only when the
  // member answers without an item).
  std::unique_ptr<E> take();

 private:
  IQueue<E>& queue_;
  serialization::pimpl::SerializationService& serializationService_;
};

}  // namespace adaptor
}  // namespace client
}  // namespace korvane

#include "korvane/client/adaptor/RawPointerQueue-inl.h"

#endif  // KORVANE_CLIENT_ADAPTOR_RAWPOINTERQUEUE_H_
