// StackTraceElementCodec: declaring class, method name, nullable file name, line number.
#include "korvane/client/protocol/codec/StackTraceElementCodec.h"

#include <string>
#include <utility>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

StackTraceElement StackTraceElementCodec::decode(ClientMessage& message) {
  std::string declaringClass = message.get<std::string>();
  std::string methodName = message.get<std::string>();
  std::unique_ptr<std::string> fileName = message.getNullable<std::string>();
  int32_t lineNumber = message.get<int32_t>();
  return StackTraceElement(declaringClass, methodName, std::move(fileName), lineNumber);
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
