// IAddListenerCodec: a listener registration request kept with its registration.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_IADDLISTENERCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_IADDLISTENERCODEC_H_

#include <memory>
#include <string>

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// The listener service keeps the codec (owned, deleted through this interface) to encode the request again
// after a connection failure and to read the registration id of every reply.
class IAddListenerCodec {
 public:
  // A new request built from the stored arguments, owned by the caller; identical on every call.
  virtual std::unique_ptr<ClientMessage> encodeRequest() const = 0;
  // The registration id of the reply. UnexpectedMessageTypeException for a reply of another type.
  virtual std::string decodeResponse(ClientMessage& responseMessage) const = 0;
  virtual ~IAddListenerCodec() {}
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_IADDLISTENERCODEC_H_
