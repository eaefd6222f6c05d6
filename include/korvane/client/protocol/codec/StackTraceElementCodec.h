// StackTraceElementCodec: reads one stack trace element of an error reply.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENTCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENTCODEC_H_

#include "korvane/client/protocol/codec/StackTraceElement.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

class StackTraceElementCodec {
 public:
  // Declaring class string, method name string, nullable file name string, int32 line number, read at the
  // message's index. IOException when the element runs past the frame.
  static StackTraceElement decode(ClientMessage& message);
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENTCODEC_H_
