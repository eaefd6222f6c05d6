// Exception for an error reply with an unregistered error code.
#include "korvane/client/exception/UndefinedErrorCodeException.h"

namespace korvane {
namespace client {
namespace exception {

UndefinedErrorCodeException::UndefinedErrorCodeException(int32_t errorCode, int64_t correlationId,
                                                         const std::string& detailedText)
    : IException(std::string(), detailedText),
      errorCode_(errorCode),
      correlationId_(correlationId),
      detailedText_(detailedText) {}

UndefinedErrorCodeException::~UndefinedErrorCodeException() noexcept = default;

void UndefinedErrorCodeException::raise() const { throw UndefinedErrorCodeException(*this); }

}  // namespace exception
}  // namespace client
}  // namespace korvane
