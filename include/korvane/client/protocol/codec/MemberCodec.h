// MemberCodec: a Member inside a client message: address, uuid, lite flag, then the attributes.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_MEMBERCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_MEMBERCODEC_H_

#include <cstdint>

#include "korvane/client/Member.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// Wire form: Address form, uuid string, lite-member bool, int32 attribute count, then per attribute its
// key and value strings in ascending key order. Each operation works at the message's index.
class MemberCodec {
 public:
  static int32_t calculateDataSize(const Member& member);
  static void encode(const Member& member, ClientMessage& message);
  // A repeated key keeps the later value; a count of 0 reads no pairs. IOException for a negative count or
  // a structure that runs past the frame.
  static Member decode(ClientMessage& message);
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_MEMBERCODEC_H_
