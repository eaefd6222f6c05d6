// DistributedObjectInfoCodec: service name, then object name.
#include "korvane/client/protocol/codec/DistributedObjectInfoCodec.h"

#include <string>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Carries a distributed object's two names as length-prefixed strings, measured, written and read
// in one order. Both are strings, so a swap in encode or decode alone would still parse and give
// the names exchanged.
int32_t DistributedObjectInfoCodec::calculateDataSize(const client::impl::DistributedObjectInfo& info) {
  return ClientMessage::calculateDataSize(info.getServiceName()) +
         ClientMessage::calculateDataSize(info.getName());
}

void DistributedObjectInfoCodec::encode(const client::impl::DistributedObjectInfo& info,
                                        ClientMessage& message) {
  message.set(info.getServiceName());
  message.set(info.getName());
}

client::impl::DistributedObjectInfo DistributedObjectInfoCodec::decode(ClientMessage& message) {
  // Kept out of the constructor's argument list, where the order of the two reads would not be
  // fixed.
  std::string serviceName = message.get<std::string>();
  std::string name = message.get<std::string>();
  return client::impl::DistributedObjectInfo(serviceName, name);
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
