// AddressCodec: an Address inside a client message: host string, then port int32.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_ADDRESSCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_ADDRESSCODEC_H_

#include <cstdint>

#include "korvane/client/Address.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// Each operation works at the message's index and moves past the structure.
class AddressCodec {
 public:
  // 4 + host bytes + 4.
  static int32_t calculateDataSize(const Address& address);
  static void encode(const Address& address, ClientMessage& message);
  // IOException when the structure runs past the frame.
  static Address decode(ClientMessage& message);
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_ADDRESSCODEC_H_
