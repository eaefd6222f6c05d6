// Root of the exception hierarchy: the report is built once so what() never formats or allocates.
#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace exception {

IException::IException() = default;

IException::IException(const std::string& source, const std::string& message)
    : source_(source), message_(message), report_("ExceptionMessage {" + message + "} at " + source) {}

IException::~IException() noexcept = default;

const char* IException::what() const noexcept { return report_.c_str(); }

void IException::raise() const { throw IException(*this); }

}  // namespace exception
}  // namespace client
}  // namespace korvane
