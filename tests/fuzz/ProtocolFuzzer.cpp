// libFuzzer target: arbitrary bytes as the stream of one connection, written to it over a socket pair in
// pieces of input-chosen sizes and read by the connection's read handler, which feeds them through its
// message builder into the invocation service's reply handling. Each reply answers a call filed for it (a
// plain call, a retryable one or a listener registration, as its correlation id picks) and must complete that
// call; a reply's response is then decoded by the decoder of its type (or, for other types, of a type the
// correlation id picks). Each event reaches the handler of its type through a registration filed for it. Any
// exception of the library's hierarchy is an expected outcome; a crash, a sanitizer report, a call left open,
// a hang or a huge allocation is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/connection/CallPromise.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/protocol/ClientExceptionFactory.h"
#include "korvane/client/protocol/codec/ClientAddDistributedObjectListenerCodec.h"
#include "korvane/client/protocol/codec/ClientAddPartitionLostListenerCodec.h"
#include "korvane/client/protocol/codec/ClientCodecs.h"
#include "korvane/client/protocol/codec/ClientGetDistributedObjectsCodec.h"
#include "korvane/client/protocol/codec/ListAddListenerCodec.h"
#include "korvane/client/protocol/codec/ListGetAllCodec.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapAddNearCacheEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapAddPartitionLostListenerCodec.h"
#include "korvane/client/protocol/codec/MapEntrySetCodec.h"
#include "korvane/client/protocol/codec/MapGetEntryViewCodec.h"
#include "korvane/client/protocol/codec/MapPutCodec.h"
#include "korvane/client/protocol/codec/MapRemoveEntryListenerCodec.h"
#include "korvane/client/protocol/codec/RingbufferReadManyCodec.h"
#include "korvane/client/protocol/codec/TopicAddMessageListenerCodec.h"
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"
#include "korvane/util/ILogger.h"
#include "unit/spi/OfflineInvocation.h"

namespace {

namespace protocol = korvane::client::protocol;
namespace codec = korvane::client::protocol::codec;
using korvane::client::Address;
using korvane::client::Member;
using korvane::client::serialization::pimpl::Data;
using protocol::ClientMessage;

struct MembershipHandler : codec::ClientAddMembershipListenerCodec::AbstractEventHandler {
  void handleMember(const Member&, const int32_t&) override {}
  void handleMemberList(const std::vector<Member>&) override {}
  void handleMemberAttributeChange(const std::string&, const std::string&, const int32_t&,
                                   std::unique_ptr<std::string>) override {}
};
struct EntryHandler : codec::MapAddEntryListenerCodec::AbstractEventHandler {
  void handleEntry(std::unique_ptr<Data>, std::unique_ptr<Data>, std::unique_ptr<Data>, std::unique_ptr<Data>,
                   const int32_t&, const std::string&, const int32_t&) override {}
};
struct ItemHandler : codec::ListAddListenerCodec::AbstractEventHandler {
  void handleItem(std::unique_ptr<Data>, const std::string&, const int32_t&) override {}
};
struct TopicHandler : codec::TopicAddMessageListenerCodec::AbstractEventHandler {
  void handleTopicMessage(const Data&, const int64_t&, const std::string&) override {}
};
struct PartitionLostHandler : codec::ClientAddPartitionLostListenerCodec::AbstractEventHandler {
  void handlePartitionLostEvent(const int32_t&, const int32_t&, std::unique_ptr<Address>) override {}
};
struct ObjectHandler : codec::ClientAddDistributedObjectListenerCodec::AbstractEventHandler {
  void handleDistributedObjectEvent(const std::string&, const std::string&, const std::string&) override {}
};
struct MapPartitionLostHandler : codec::MapAddPartitionLostListenerCodec::AbstractEventHandler {
  void handleMapPartitionLostEvent(const int32_t&, const std::string&) override {}
};
struct NearCacheHandler : codec::MapAddNearCacheEntryListenerCodec::AbstractEventHandler {
  void handleKeyInvalidation(std::unique_ptr<Data>) override {}
  void handleKeysInvalidation(const std::vector<Data>&) override {}
};

const uint16_t kTypes[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 115,
                           117, 200, 201, 202, 203, 204, 205, 206, 207, 209, 215, 216};

void decode(ClientMessage& message) {
  uint16_t type = message.getMessageType();
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) {
    type = kTypes[static_cast<uint64_t>(message.getCorrelationId()) % (sizeof(kTypes) / sizeof(kTypes[0]))];
    message.setMessageType(type);
  }
  static const protocol::ClientExceptionFactory factory;
  switch (type) {
    case 100:
      codec::ClientPingCodec::ResponseParameters::decode(message);
      break;
    case 101:
      codec::MapRemoveEntryListenerCodec::ResponseParameters::decode(message);
      break;
    case 102:
      message.get<int32_t>();
      break;
    case 103:
      message.get<int64_t>();
      break;
    case 104:
      codec::ClientAddMembershipListenerCodec::ResponseParameters::decode(message);
      break;
    case 105:
      codec::MapPutCodec::ResponseParameters::decode(message);
      break;
    case 106:
      codec::ListGetAllCodec::ResponseParameters::decode(message);
      break;
    case 107:
      codec::ClientAuthenticationCodec::ResponseParameters::decode(message);
      break;
    case 108:
      codec::ClientGetPartitionsCodec::ResponseParameters::decode(message);
      break;
    case 109:
      factory.createException(message);
      break;
    case 110:
      codec::ClientGetDistributedObjectsCodec::ResponseParameters::decode(message);
      break;
    case 111:
      codec::MapGetEntryViewCodec::ResponseParameters::decode(message);
      break;
    case 115:
      codec::RingbufferReadManyCodec::ResponseParameters::decode(message);
      break;
    case 117:
      codec::MapEntrySetCodec::ResponseParameters::decode(message);
      break;
    default:
      break;
  }
}

// The handler an event of `type` is registered with (owned by the caller), or null for types without one.
korvane::client::impl::BaseEventHandler* handlerFor(uint16_t type) {
  switch (type) {
    case 200:
    case 201:
    case 202:
      return new MembershipHandler();
    case 203:
      return new EntryHandler();
    case 204:
      return new ItemHandler();
    case 205:
      return new TopicHandler();
    case 206:
      return new PartitionLostHandler();
    case 207:
      return new ObjectHandler();
    case 209:
      return new MapPartitionLostHandler();
    case 215:
    case 216:
      return new NearCacheHandler();
    default:
      return new EntryHandler();
  }
}

// Files a call for every message the builder hands over, under that message's correlation id, and hands
// the message to the invocation service.
class Driver : public protocol::IMessageHandler {
 public:
  void attach(korvane::client::spi::OfflineInvocation& offline) { offline_ = &offline; }

  void handleMessage(korvane::client::connection::Connection& connection,
                     std::unique_ptr<ClientMessage> message) override {
    korvane::client::spi::InvocationService& service = offline_->service();
    boost::shared_ptr<korvane::client::connection::CallPromise> promise;
    const bool event = message->isFlagSet(ClientMessage::FLAG_EVENT);
    if (event) {
      promise =
          offline_->file(codec::MapAddEntryListenerCodec::RequestParameters::encode("m", true, 255, false),
                         handlerFor(message->getMessageType()));
    } else {
      switch (static_cast<uint64_t>(message->getCorrelationId()) % 3) {
        case 0:
          promise = offline_->file(codec::ClientGetDistributedObjectsCodec::RequestParameters::encode());
          break;
        case 1:
          // Retryable: an error that means "try elsewhere" makes it resent, which fails without members.
          promise = offline_->file(codec::ClientPingCodec::RequestParameters::encode());
          break;
        default:
          promise = offline_->file(
              codec::MapAddEntryListenerCodec::RequestParameters::encode("m", true, 255, false),
              new korvane::client::spi::impl::listener::ListenerEventHandler(
                  std::unique_ptr<korvane::client::impl::BaseEventHandler>(new EntryHandler())));
      }
    }
    const int64_t callId = promise->getRequest()->getCorrelationId();
    message->setCorrelationId(callId);
    service.handleMessage(connection, std::move(message));
    if (!event && !promise->isCompleted()) {
      // The reply left its call open: its caller would wait for ever.
      __builtin_trap();
    }
    service.removeCall(promise);
    if (event) {
      return;
    }
    try {
      std::unique_ptr<ClientMessage> response = promise->getFuture().get(1);
      if (response) {
        decode(*response);
      }
    } catch (korvane::client::exception::IException&) {
      // The call's failure, or a refused reply.
    }
  }

 private:
  korvane::client::spi::OfflineInvocation* offline_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver driver;
  // One client for the whole run (it starts nothing); each input gets a connection (with its read handler
  // and builder) of its own.
  static korvane::client::spi::OfflineInvocation* offline = [] {
    korvane::util::ILogger::getLogger()->setLogLevel(1000);
    korvane::client::spi::OfflineInvocation* made = new korvane::client::spi::OfflineInvocation(&driver);
    driver.attach(*made);
    return made;
  }();
  if (size == 0) {
    return 0;
  }
  // The first byte picks the size of the pieces written (1 to 256 bytes); the rest is the stream.
  const size_t readSize = static_cast<size_t>(data[0]) + 1;
  offline->renewConnection();
  offline->deliver(data + 1, size - 1, readSize);
  return 0;
}
