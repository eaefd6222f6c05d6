// MemberCodec: address, uuid, lite flag and the attribute pairs.
#include "korvane/client/protocol/codec/MemberCodec.h"

#include <map>
#include <string>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

namespace {
typedef std::map<std::string, std::string> Attributes;
}

int32_t MemberCodec::calculateDataSize(const Member& member) {
  int32_t size = ClientMessage::calculateDataSize(member.getAddress()) +
                 ClientMessage::calculateDataSize(member.getUuid()) +
                 ClientMessage::calculateDataSize(member.isLiteMember()) + 4;
  for (const auto& attribute : member.getAttributes()) {
    size += ClientMessage::calculateDataSize(attribute.first) +
            ClientMessage::calculateDataSize(attribute.second);
  }
  return size;
}

void MemberCodec::encode(const Member& member, ClientMessage& message) {
  message.set(member.getAddress());
  message.set(member.getUuid());
  message.set(member.isLiteMember());
  // The attribute map is ordered by key, so the pairs go out in ascending key order.
  message.set(member.getAttributes());
}

Member MemberCodec::decode(ClientMessage& message) {
  Address address = message.get<Address>();
  std::string uuid = message.get<std::string>();
  bool liteMember = message.get<bool>();
  // Decoded once: the member takes the map over, and its copies share it.
  return Member(address, uuid, liteMember, message.get<Attributes>());
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
