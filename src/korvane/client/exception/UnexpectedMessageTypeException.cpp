// Exception for a reply of another message type than the decoder's.
#include "korvane/client/exception/UnexpectedMessageTypeException.h"

namespace korvane {
namespace client {
namespace exception {

UnexpectedMessageTypeException::UnexpectedMessageTypeException(const std::string& source,
                                                               int32_t receivedType, int32_t expectedType)
    : IException(source, std::string()), receivedType_(receivedType), expectedType_(expectedType) {
  text_ = "[" + std::string(IException::what()) + "] Expected type:" + std::to_string(expectedType) +
          ", but message type is:" + std::to_string(receivedType);
}

UnexpectedMessageTypeException::~UnexpectedMessageTypeException() noexcept = default;

const char* UnexpectedMessageTypeException::what() const noexcept { return text_.c_str(); }

}  // namespace exception
}  // namespace client
}  // namespace korvane
