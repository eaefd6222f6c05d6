// RingbufferImpl<E>: the ringbuffer proxy; each operation sends one ringbuffer request to the owner of the
// partition of the ringbuffer's name.
#ifndef KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_H_
#define KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/client/Ringbuffer.h"
#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization

namespace proxy {

// Made locally (sends nothing) and held by shared pointer; it must not outlive its client. The only mutable
// state is the remembered capacity, guarded by a mutex that is never held across a request, so any number
// of threads may use one proxy. Destroying the proxy sends nothing; `destroy` destroys the cluster object.
template <typename E>
class RingbufferImpl : public Ringbuffer<E>, public ProxyImpl {
 public:
  // Service "kv:impl:ringbufferService"; the partition is that of the name serialized as a string.
  // REQUIRES: the client's partition table is loaded (a started client).
  RingbufferImpl(const std::string& objectName, spi::ClientContext* context);
  ~RingbufferImpl() override;

  RingbufferImpl(const RingbufferImpl&) = delete;
  RingbufferImpl& operator=(const RingbufferImpl&) = delete;

  const std::string& getServiceName() const override;
  const std::string& getName() const override;
  // The destroy-proxy request (name, service) to a random member, awaited. The proxy stays usable.
  void destroy() override;

  // A member answer of -1 is not remembered. Two threads finding nothing remembered may both ask; the later
  // answer stays.
  int64_t capacity() override;
  int64_t size() override;
  int64_t tailSequence() override;
  int64_t headSequence() override;
  int64_t remainingCapacity() override;
  // Overflow policy 0 (overwrite the oldest item).
  int64_t add(const E& item) override;
  std::unique_ptr<E> readOne(int64_t sequence) override;

  // For the reliable-topic reader: sends one read of `minCount` to `maxCount` items from `startSequence`
  // (no filter) to the partition owner and returns at once; the answer, or the failure, comes through the
  // future. Any thread.
  connection::CallFuture readManyAsync(int64_t startSequence, int32_t minCount, int32_t maxCount);
  // The client's serialization service (borrowed; valid for the client's lifetime).
  serialization::pimpl::SerializationService& getSerializationService() const;

 private:
  // One request to the partition owner, decoded with the codec's 64-bit answer.
  template <typename Codec>
  int64_t invokeForLong();

  util::Mutex mutex_;
  int64_t bufferCapacity_ KORVANE_GUARDED_BY(mutex_);
  int32_t partitionId_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#include "korvane/client/proxy/RingbufferImpl-inl.h"

#endif  // KORVANE_CLIENT_PROXY_RINGBUFFERIMPL_H_
