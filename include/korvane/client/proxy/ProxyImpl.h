// Base of every non-transactional proxy: sends its requests, waits for replies, converts values and
// registers listeners through the client's services.
#ifndef KORVANE_CLIENT_PROXY_PROXYIMPL_H_
#define KORVANE_CLIENT_PROXY_PROXYIMPL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/DistributedObject.h"
#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace connection {
class Connection;
}
namespace impl {
class BaseEventHandler;
}
namespace protocol {
class ClientMessage;
namespace codec {
class IAddListenerCodec;
}
}  // namespace protocol
namespace spi {
class ClientContext;
}

namespace proxy {

// A small value (names and a borrowed context pointer) made locally; copies address the same cluster
// object. It must not outlive its client. Every call blocks the caller until the reply or the failure, which
// reaches the caller unchanged; the request passed in is taken over in every case.
class ProxyImpl : public DistributedObject {
 public:
  ProxyImpl(const std::string& serviceName, const std::string& objectName, spi::ClientContext* context);
  ~ProxyImpl() override;

  // Calls onDestroy, then sends the destroy-proxy request to a random member and waits for its reply.
  void destroy() override;

 protected:
  // To a random member; the owned reply.
  std::unique_ptr<protocol::ClientMessage> invoke(std::unique_ptr<protocol::ClientMessage> request);
  // To the owner of `partitionId`.
  std::unique_ptr<protocol::ClientMessage> invoke(std::unique_ptr<protocol::ClientMessage> request,
                                                  int partitionId);
  // Over exactly `connection`.
  std::unique_ptr<protocol::ClientMessage> invoke(std::unique_ptr<protocol::ClientMessage> request,
                                                  boost::shared_ptr<connection::Connection> connection);
  // To the owner of `partitionId`, without waiting; errors surface when the future is waited on.
  connection::CallFuture invokeAndGetFuture(std::unique_ptr<protocol::ClientMessage> request,
                                            int partitionId);

  // invoke(request, partitionId), then ResponseParameters::decode of the reply; returns its `response`
  // field. The reply is freed also when decoding throws.
  template <typename T, typename ResponseParameters>
  T invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request, int partitionId);

  // The key's partition (requires a loaded partition table).
  int getPartitionId(const serialization::pimpl::Data& key);

  // Registers a listener; both are taken over (the handler is an owning pointer). Returns the registration
  // id.
  std::string registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                               impl::BaseEventHandler* handler);
  // The same with the owner of `partitionId`, for a listener bound to one key.
  std::string registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                               int partitionId, impl::BaseEventHandler* handler);

  // The object serialized by the client's serialization service.
  template <typename T>
  serialization::pimpl::Data toData(const T& object);
  // The object the blob holds, owned by the caller; empty for the null blob.
  template <typename T>
  std::unique_ptr<T> toObject(const serialization::pimpl::Data& data);
  // The object a nullable reply holds, owned by the result; empty when there is none.
  template <typename T>
  boost::shared_ptr<T> toShared(const std::unique_ptr<serialization::pimpl::Data>& data);
  // A copy of the object the blob holds; a default-constructed T for the null blob.
  template <typename T>
  T toCopy(const serialization::pimpl::Data& data);
  // Copies of the objects the blobs hold, in order (a null blob gives a default-constructed T).
  template <typename T>
  std::vector<T> toObjects(const std::vector<serialization::pimpl::Data>& data);
  // Copies of the entries the blob pairs hold, in order (null blobs as in toCopy).
  template <typename K, typename V>
  std::vector<std::pair<K, V> > toEntries(
      const std::vector<std::pair<serialization::pimpl::Data, serialization::pimpl::Data> >& data);
  // The blobs of the objects, in order.
  template <typename T>
  std::vector<serialization::pimpl::Data> toDataList(const std::vector<T>& objects);

  // The client's context (borrowed).
  spi::ClientContext& getContext() const { return *context_; }

 private:
  spi::ClientContext* context_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#include "korvane/client/proxy/ProxyImpl-inl.h"

#endif  // KORVANE_CLIENT_PROXY_PROXYIMPL_H_
