// Raised by a response decoder when a reply's message type is not the one it decodes.
#ifndef KORVANE_CLIENT_EXCEPTION_UNEXPECTEDMESSAGETYPEEXCEPTION_H_
#define KORVANE_CLIENT_EXCEPTION_UNEXPECTEDMESSAGETYPEEXCEPTION_H_

#include <cstdint>
#include <string>

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace exception {

// Its IException part has the given source and an empty message. what() gives
// "[" + report + "] Expected type:" + expectedType + ", but message type is:" + receivedType.
// It keeps IException's raise(): the thrown copy is a plain IException with the base's texts.
class UnexpectedMessageTypeException : public IException {
 public:
  // source: the decoder, e.g. "MapPutCodec::ResponseParameters::decode"; receivedType is the reply's
  // (unsigned 16-bit) message type.
  UnexpectedMessageTypeException(const std::string& source, int32_t receivedType, int32_t expectedType);
  UnexpectedMessageTypeException(const UnexpectedMessageTypeException&) = default;
  UnexpectedMessageTypeException& operator=(const UnexpectedMessageTypeException&) = default;
  ~UnexpectedMessageTypeException() noexcept override;

  // The text built by the constructor; valid until this object is destroyed or assigned.
  const char* what() const noexcept override;

  int32_t getReceivedType() const { return receivedType_; }
  int32_t getExpectedType() const { return expectedType_; }

 private:
  int32_t receivedType_;
  int32_t expectedType_;
  std::string text_;
};

}  // namespace exception
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_EXCEPTION_UNEXPECTEDMESSAGETYPEEXCEPTION_H_
