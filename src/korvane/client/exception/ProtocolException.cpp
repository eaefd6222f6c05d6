// Base of the protocol error-code exceptions.
#include "korvane/client/exception/ProtocolException.h"

namespace korvane {
namespace client {
namespace exception {

ProtocolException::ProtocolException(const std::string& source, const std::string& message, int32_t errorCode,
                                     int32_t causeErrorCode)
    : IException(source, message), errorCode_(errorCode), causeErrorCode_(causeErrorCode) {}

ProtocolException::~ProtocolException() noexcept = default;

}  // namespace exception
}  // namespace client
}  // namespace korvane
