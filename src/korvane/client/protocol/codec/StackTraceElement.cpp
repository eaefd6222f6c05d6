// StackTraceElement: deep copies and the one-line form.
#include "korvane/client/protocol/codec/StackTraceElement.h"

#include <utility>

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Models one stack trace entry as a value whose file name may be absent, which the null pointer
// keeps distinct from an empty name. A unique_ptr cannot be copied, so the copy constructor
// duplicates the string and copy assignment builds on it; no two elements share a file name.
const std::string StackTraceElement::EMPTY_STRING;

StackTraceElement::StackTraceElement() : lineNumber_(0) {}

StackTraceElement::StackTraceElement(const std::string& declaringClass, const std::string& methodName,
                                     std::unique_ptr<std::string> fileName, int32_t lineNumber)
    : declaringClass_(declaringClass),
      methodName_(methodName),
      fileName_(std::move(fileName)),
      lineNumber_(lineNumber) {}

StackTraceElement::StackTraceElement(const StackTraceElement& other)
    : declaringClass_(other.declaringClass_),
      methodName_(other.methodName_),
      fileName_(other.fileName_ ? new std::string(*other.fileName_) : nullptr),
      lineNumber_(other.lineNumber_) {}

StackTraceElement& StackTraceElement::operator=(const StackTraceElement& other) {
  if (this != &other) {
    // Copied first and moved in afterwards, so an exception while copying leaves this element as
    // it was.
    StackTraceElement copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::ostream& operator<<(std::ostream& out, const StackTraceElement& element) {
  return out << element.getFileName() << " line " << element.getLineNumber() << " :"
             << element.getDeclaringClass() << "." << element.getMethodName();
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
