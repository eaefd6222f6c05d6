// Members of the 75 error-code exception classes, generated from the one table of codes.
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace exception {

// Out of line so that each class's vtable and type information live in this one unit.
#define KORVANE_DEFINE_PROTOCOL_EXCEPTION_(Name, code)                                 \
  Name::Name(const std::string& source, const std::string& message, int32_t errorCode, \
             int32_t causeErrorCode)                                                   \
      : ProtocolException(source, message, errorCode, causeErrorCode) {}               \
  Name::~Name() noexcept = default;                                                    \
  void Name::raise() const { throw Name(*this); }

KORVANE_PROTOCOL_EXCEPTIONS(KORVANE_DEFINE_PROTOCOL_EXCEPTION_)

#undef KORVANE_DEFINE_PROTOCOL_EXCEPTION_

KorvaneInstanceNotActiveException::KorvaneInstanceNotActiveException(const std::string& source)
    : ProtocolException(source, std::string(), -1, -1) {}

}  // namespace exception
}  // namespace client
}  // namespace korvane
