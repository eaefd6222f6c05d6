// A minimal map proxy for end-to-end tests of the runtime: keyed and random requests, and an entry listener
// registration, built on the proxy base with the generated map codecs.
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_TESTMAPPROXY_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_TESTMAPPROXY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapContainsKeyCodec.h"
#include "korvane/client/protocol/codec/MapGetCodec.h"
#include "korvane/client/protocol/codec/MapPutCodec.h"
#include "korvane/client/protocol/codec/MapRemoveEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapSizeCodec.h"
#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace test {

// Counts the event messages it receives (on "kv.inListener") and remembers their correlation ids.
class CountingEventHandler : public client::impl::BaseEventHandler {
 public:
  struct Shared {
    std::atomic<int> events{0};
    std::mutex mutex;
    std::vector<int64_t> correlationIds;
  };
  explicit CountingEventHandler(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void handle(std::unique_ptr<protocol::ClientMessage> message) override {
    {
      std::lock_guard<std::mutex> guard(shared_->mutex);
      shared_->correlationIds.push_back(message->getCorrelationId());
    }
    ++shared_->events;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class TestMapProxy : public proxy::ProxyImpl {
 public:
  TestMapProxy(const std::string& name, spi::ClientContext& context)
      : proxy::ProxyImpl("kv:impl:mapService", name, &context) {}

  // The previous value, empty when there was none.
  std::unique_ptr<std::string> put(const std::string& key, const std::string& value) {
    serialization::pimpl::Data keyData = toData(key);
    const int partitionId = getPartitionId(keyData);
    serialization::pimpl::Data valueData = toData(value);
    std::unique_ptr<protocol::ClientMessage> reply =
        invoke(protocol::codec::MapPutCodec::RequestParameters::encode(getName(), keyData, valueData,
                                                                       threadId(), -1),
               partitionId);
    return toValue(protocol::codec::MapGetCodec::ResponseParameters::decode(*reply).response);
  }

  // A get request for `key`, for tests that invoke it themselves.
  std::unique_ptr<protocol::ClientMessage> getRequest(const std::string& key) {
    serialization::pimpl::Data keyData = toData(key);
    return protocol::codec::MapGetCodec::RequestParameters::encode(getName(), keyData, threadId());
  }

  std::unique_ptr<std::string> get(const std::string& key) {
    serialization::pimpl::Data keyData = toData(key);
    const int partitionId = getPartitionId(keyData);
    std::unique_ptr<protocol::ClientMessage> reply = invoke(
        protocol::codec::MapGetCodec::RequestParameters::encode(getName(), keyData, threadId()), partitionId);
    return toValue(protocol::codec::MapGetCodec::ResponseParameters::decode(*reply).response);
  }

  // Sent to a random member.
  int size() {
    std::unique_ptr<protocol::ClientMessage> reply =
        invoke(protocol::codec::MapSizeCodec::RequestParameters::encode(getName()));
    return protocol::codec::MapSizeCodec::ResponseParameters::decode(*reply).response;
  }

  int partitionOf(const std::string& key) { return getPartitionId(toData(key)); }

  // The size through the typed invoke-and-decode, sent to the owner of `partitionId`.
  int sizeOnPartition(int partitionId) {
    return invokeAndGetResult<int32_t, protocol::codec::MapSizeCodec::ResponseParameters>(
        protocol::codec::MapSizeCodec::RequestParameters::encode(getName()), partitionId);
  }

  // A size request decoded as the reply of another codec: the decoder refuses it.
  bool sizeDecodedAsContainsKey(int partitionId) {
    return invokeAndGetResult<bool, protocol::codec::MapContainsKeyCodec::ResponseParameters>(
        protocol::codec::MapSizeCodec::RequestParameters::encode(getName()), partitionId);
  }

  // Takes the handler over.
  std::string addEntryListener(client::impl::BaseEventHandler* handler) {
    std::unique_ptr<protocol::codec::IAddListenerCodec> codec(
        new protocol::codec::MapAddEntryListenerCodec(getName(), true, 255, false));
    return registerListener(std::move(codec), handler);
  }

  // How often the destroy hook ran.
  int onDestroyCalls = 0;

  bool removeEntryListener(const std::string& registrationId) {
    protocol::codec::MapRemoveEntryListenerCodec codec(getName(), registrationId);
    return getContext().getServerListenerService().deRegisterListener(codec);
  }

 protected:
  void onDestroy() override { ++onDestroyCalls; }

 private:
  static int64_t threadId() { return static_cast<int64_t>(util::getThreadId()); }

  std::unique_ptr<std::string> toValue(const std::unique_ptr<serialization::pimpl::Data>& data) {
    if (!data) {
      return std::unique_ptr<std::string>();
    }
    return toObject<std::string>(*data);
  }
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_TESTMAPPROXY_H_
