// IRemoveListenerCodec: a listener removal request, used as a value on the caller's stack.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_IREMOVELISTENERCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_IREMOVELISTENERCODEC_H_

#include <memory>
#include <string>

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

class IRemoveListenerCodec {
 public:
  // A new request built from the stored arguments, owned by the caller.
  virtual std::unique_ptr<ClientMessage> encodeRequest() const = 0;
  // Whether the registration was removed. UnexpectedMessageTypeException for a reply of another type.
  virtual bool decodeResponse(ClientMessage& responseMessage) const = 0;
  virtual const std::string& getRegistrationId() const = 0;
  // The listener service replaces the application's id by the member's before it encodes the request.
  virtual void setRegistrationId(const std::string& id) = 0;
  // A new codec with the same fields, owned by the caller: the listener service keeps one to remove a
  // registration again when a later member-side id turns up.
  virtual std::unique_ptr<IRemoveListenerCodec> clone() const = 0;
  virtual ~IRemoveListenerCodec() {}
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_IREMOVELISTENERCODEC_H_
