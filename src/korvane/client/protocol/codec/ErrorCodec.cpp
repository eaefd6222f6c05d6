// ErrorCodec: reading an error reply and rendering it as text.
#include "korvane/client/protocol/codec/ErrorCodec.h"

#include <sstream>
#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/CodecSupport.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Parses an error reply into an object that can be copied and printed. The member initialisers do
// the parsing, each taking the next field off the message. C++ runs them in the order the members
// are declared in the class, so that declaration order must stay the wire order.
ErrorCodec::ErrorCodec(ClientMessage& reply)
    : errorCode(reply.get<int32_t>()),
      className(reply.get<std::string>()),
      message(reply.getNullable<std::string>()),
      stackTrace(reply.getArray<StackTraceElement>()),
      causeErrorCode(reply.get<int32_t>()),
      causeClassName(reply.getNullable<std::string>()) {}

// The two nullable strings go through copyNullable, while the other members copy themselves.
ErrorCodec::ErrorCodec(const ErrorCodec& other)
    : errorCode(other.errorCode),
      className(other.className),
      message(copyNullable(other.message)),
      stackTrace(other.stackTrace),
      causeErrorCode(other.causeErrorCode),
      causeClassName(copyNullable(other.causeClassName)) {}

ErrorCodec& ErrorCodec::operator=(const ErrorCodec& other) {
  if (this != &other) {
    // The full copy is made before this object changes, so a failed allocation leaves the old
    // contents in place.
    ErrorCodec copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ErrorCodec ErrorCodec::decode(ClientMessage& message) { return ErrorCodec(message); }

std::string ErrorCodec::toString() const {
  std::ostringstream out;
  out << "Error code:" << errorCode << ", Class name that generated the error:" << className << ", ";
  // A null message leaves its place blank, but the comma before it and the line break after it are
  // still printed.
  if (message) {
    out << *message;
  }
  out << "\n";
  for (const StackTraceElement& element : stackTrace) {
    out << "\t" << element << "\n";
  }
  out << "\n"
      << "Cause error code:" << causeErrorCode << "\n";
  if (causeClassName) {
    out << "Caused by:" << *causeClassName << "\n";
  }
  return out.str();
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
