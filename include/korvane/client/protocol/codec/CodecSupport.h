// Small helpers that the generated codecs call.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_CODECSUPPORT_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_CODECSUPPORT_H_

#include <cstdint>
#include <memory>

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Logs at WARNING "[<codecName>::AbstractEventHandler::handle] Unknown message type (<type>) received on
// event handler."; the event is then dropped.
void logUnknownEventType(const char* codecName, uint16_t messageType);

// A new copy of the pointed-to value; empty for an empty pointer.
template <typename T>
std::unique_ptr<T> copyNullable(const std::unique_ptr<T>& value) {
  return value ? std::unique_ptr<T>(new T(*value)) : std::unique_ptr<T>();
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_CODECSUPPORT_H_
