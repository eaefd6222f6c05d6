// DistributedObjectInfoCodec: a distributed object inside a client message: service name, then object name.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_DISTRIBUTEDOBJECTINFOCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_DISTRIBUTEDOBJECTINFOCODEC_H_

#include <cstdint>

#include "korvane/client/impl/DistributedObjectInfo.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// Each operation works at the message's index and moves past the structure.
class DistributedObjectInfoCodec {
 public:
  // 4 + service name bytes + 4 + object name bytes.
  static int32_t calculateDataSize(const client::impl::DistributedObjectInfo& info);
  static void encode(const client::impl::DistributedObjectInfo& info, ClientMessage& message);
  // IOException when the structure runs past the frame.
  static client::impl::DistributedObjectInfo decode(ClientMessage& message);
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_DISTRIBUTEDOBJECTINFOCODEC_H_
