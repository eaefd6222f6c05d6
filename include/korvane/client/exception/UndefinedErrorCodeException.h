// The exception made from an error reply whose error code has no class of its own.
#ifndef KORVANE_CLIENT_EXCEPTION_UNDEFINEDERRORCODEEXCEPTION_H_
#define KORVANE_CLIENT_EXCEPTION_UNDEFINEDERRORCODEEXCEPTION_H_

#include <cstdint>
#include <string>

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace exception {

// Carries the reply's error code, correlation id and rendered text. So that an unknown server error still
// reaches the caller with its text, the message is the rendered text and the source is empty: what() gives
// "ExceptionMessage {" + detailedText + "} at ", as for a known code whose reply has no message.
class UndefinedErrorCodeException : public IException {
 public:
  // detailedText: the error reply's text form.
  UndefinedErrorCodeException(int32_t errorCode, int64_t correlationId, const std::string& detailedText);
  UndefinedErrorCodeException(const UndefinedErrorCodeException&) = default;
  UndefinedErrorCodeException& operator=(const UndefinedErrorCodeException&) = default;
  ~UndefinedErrorCodeException() noexcept override;

  // Throws a copy of this object as UndefinedErrorCodeException, with all fields; this object is unchanged.
  [[noreturn]] void raise() const override;

  int32_t getErrorCode() const { return errorCode_; }
  int64_t getCorrelationId() const { return correlationId_; }
  const std::string& getDetailedText() const { return detailedText_; }

 private:
  int32_t errorCode_;
  int64_t correlationId_;
  std::string detailedText_;
};

}  // namespace exception
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_EXCEPTION_UNDEFINEDERRORCODEEXCEPTION_H_
