// AddressCodec: host string, then port int32.
#include "korvane/client/protocol/codec/AddressCodec.h"

#include <string>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Measures, writes and rebuilds an address as two plain message fields. A host of five bytes takes
// 4 + 5 and the port 4, so 13 bytes in all.
int32_t AddressCodec::calculateDataSize(const Address& address) {
  return ClientMessage::calculateDataSize(address.getHost()) +
         ClientMessage::calculateDataSize(address.getPort());
}

void AddressCodec::encode(const Address& address, ClientMessage& message) {
  message.set(address.getHost());
  message.set(address.getPort());
}

Address AddressCodec::decode(ClientMessage& message) {
  // Read in separate statements because C++ does not fix the order in which call arguments are
  // evaluated.
  std::string host = message.get<std::string>();
  int32_t port = message.get<int32_t>();
  return Address(host, port);
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
