// ErrorCodec: the decoded payload of an error reply (message type 109) and its text form.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_ERRORCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_ERRORCODEC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/protocol/codec/StackTraceElement.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// A plain value with public fields; copies are deep. Wire form: error code int32, class name string,
// message nullable string, int32 frame count and the frames, cause error code int32, cause class name
// nullable string.
class ErrorCodec {
 public:
  static constexpr int32_t ERROR_RESPONSE_TYPE = 109;
  static constexpr int32_t TYPE = ERROR_RESPONSE_TYPE;

  // Reads the payload from the message's index (22 on a fresh reply) and leaves the index after the cause
  // class name. The message type is not looked at: callers compare it with TYPE first. IOException for a
  // negative frame count or a field that runs past the frame; unread trailing bytes are ignored.
  explicit ErrorCodec(ClientMessage& reply);
  ErrorCodec(const ErrorCodec& other);
  ErrorCodec& operator=(const ErrorCodec& other);
  ErrorCodec(ErrorCodec&& other) = default;
  ErrorCodec& operator=(ErrorCodec&& other) = default;

  static ErrorCodec decode(ClientMessage& message);

  // "Error code:" code ", Class name that generated the error:" class ", " message, line end; per frame
  // a tab, its one-line form and a line end; one more line end; "Cause error code:" cause, line end; and,
  // when present, "Caused by:" cause class name and a line end.
  std::string toString() const;

  int32_t errorCode;
  std::string className;
  std::unique_ptr<std::string> message;
  std::vector<StackTraceElement> stackTrace;
  int32_t causeErrorCode;
  std::unique_ptr<std::string> causeClassName;
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_ERRORCODEC_H_
