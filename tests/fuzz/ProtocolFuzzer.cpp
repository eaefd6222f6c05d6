// libFuzzer target: arbitrary bytes as the stream of one connection, cut into reads of input-chosen sizes
// and fed to the message builder; every message it hands over is decoded by the reply decoder or event
// handler of its type (or, for other types, of a type the correlation id picks). Any exception of the
// library's hierarchy is an expected outcome; a crash, a sanitizer report, a hang or a huge allocation is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/client/protocol/ClientExceptionFactory.h"
#include "korvane/client/protocol/ClientMessageBuilder.h"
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
#include "korvane/util/ByteBuffer.h"
#include "korvane/util/ILogger.h"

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

// Events go to their handler with the message; replies are decoded in place.
class Dispatcher : public protocol::IMessageHandler {
 public:
  void handleMessage(korvane::client::connection::Connection&,
                     std::unique_ptr<ClientMessage> message) override {
    try {
      switch (message->getMessageType()) {
        case 200:
        case 201:
        case 202:
          membership_.handle(std::move(message));
          return;
        case 203:
          entry_.handle(std::move(message));
          return;
        case 204:
          item_.handle(std::move(message));
          return;
        case 205:
          topic_.handle(std::move(message));
          return;
        case 206:
          partitionLost_.handle(std::move(message));
          return;
        case 207:
          object_.handle(std::move(message));
          return;
        case 209:
          mapPartitionLost_.handle(std::move(message));
          return;
        case 215:
        case 216:
          nearCache_.handle(std::move(message));
          return;
        default:
          decode(*message);
      }
    } catch (korvane::client::exception::IException&) {
      // A refused message; the builder goes on with the next one.
    }
  }

 private:
  MembershipHandler membership_;
  EntryHandler entry_;
  ItemHandler item_;
  TopicHandler topic_;
  PartitionLostHandler partitionLost_;
  ObjectHandler object_;
  MapPartitionLostHandler mapPartitionLost_;
  NearCacheHandler nearCache_;
};

korvane::client::connection::Connection& standInConnection() {
  alignas(std::max_align_t) static char standIn[sizeof(std::max_align_t)];
  return *reinterpret_cast<korvane::client::connection::Connection*>(standIn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    korvane::util::ILogger::getLogger()->setLogLevel(1000);
    return true;
  }();
  (void)quiet;
  if (size == 0) {
    return 0;
  }
  // The first byte picks the read size (1 to 256 bytes); the rest is the stream.
  const size_t readSize = static_cast<size_t>(data[0]) + 1;
  std::vector<korvane::byte> socketBuffer(512);
  korvane::util::ByteBuffer buffer(socketBuffer.data(), static_cast<uint32_t>(socketBuffer.size()));
  Dispatcher dispatcher;
  protocol::ClientMessageBuilder builder(dispatcher, standInConnection());
  try {
    for (size_t offset = 1; offset < size;) {
      const size_t n = std::min({readSize, size - offset, static_cast<size_t>(buffer.remaining())});
      std::memcpy(buffer.ix(), data + offset, n);
      buffer.safeIncrementPosition(static_cast<uint32_t>(n));
      offset += n;
      buffer.flip();
      while (buffer.hasRemaining() && builder.onData(buffer)) {
      }
      if (buffer.hasRemaining()) {
        buffer.compact();
      } else {
        buffer.clear();
      }
    }
  } catch (korvane::client::exception::IException&) {
    // A refused frame: the connection would be closed here.
  }
  return 0;
}
