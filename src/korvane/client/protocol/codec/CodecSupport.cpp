// Helpers of the generated codecs.
#include "korvane/client/protocol/codec/CodecSupport.h"

#include "korvane/util/ILogger.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

void logUnknownEventType(const char* codecName, uint16_t messageType) {
  char text[300];
  util::snprintf(text, sizeof(text),
                 "[%s::AbstractEventHandler::handle] Unknown message type (%d) received on event handler.",
                 codecName, static_cast<int>(messageType));
  util::ILogger::getLogger()->warning(text);
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
