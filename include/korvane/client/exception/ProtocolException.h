// Base of the exception classes that stand for the cluster protocol's error codes.
#ifndef KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTION_H_
#define KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTION_H_

#include <cstdint>
#include <string>

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace exception {

// Adds the protocol error code and the cause's error code. Only ever the base of one of the classes in
// ProtocolExceptions.h; it does not override raise() itself.
class ProtocolException : public IException {
 public:
  // Codes are the server's for an exception made from an error reply, -1 for the library's own failures.
  ProtocolException(const std::string& source, const std::string& message, int32_t errorCode,
                    int32_t causeErrorCode);
  ProtocolException(const ProtocolException&) = default;
  ProtocolException& operator=(const ProtocolException&) = default;
  ~ProtocolException() noexcept override;

  int32_t getErrorCode() const { return errorCode_; }
  int32_t getCauseErrorCode() const { return causeErrorCode_; }

 private:
  int32_t errorCode_;
  int32_t causeErrorCode_;
};

}  // namespace exception
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_EXCEPTION_PROTOCOLEXCEPTION_H_
