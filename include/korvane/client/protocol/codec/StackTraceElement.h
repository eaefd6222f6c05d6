// StackTraceElement: one frame of a server-side stack trace carried by an error reply.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENT_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENT_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// A plain value; copies are deep (the file name is copied into a text of the copy's own).
class StackTraceElement {
 public:
  // Stands in for an absent file name wherever one is read or printed.
  static const std::string EMPTY_STRING;

  // Empty texts, no file name, line 0.
  StackTraceElement();
  // Takes the file name over (empty pointer: none).
  StackTraceElement(const std::string& declaringClass, const std::string& methodName,
                    std::unique_ptr<std::string> fileName, int32_t lineNumber);
  StackTraceElement(const StackTraceElement& other);
  StackTraceElement& operator=(const StackTraceElement& other);
  StackTraceElement(StackTraceElement&& other) = default;
  StackTraceElement& operator=(StackTraceElement&& other) = default;

  const std::string& getDeclaringClass() const { return declaringClass_; }
  const std::string& getMethodName() const { return methodName_; }
  // The file name, or EMPTY_STRING itself when there is none.
  const std::string& getFileName() const { return fileName_ ? *fileName_ : EMPTY_STRING; }
  bool hasFileName() const { return fileName_ != nullptr; }
  int32_t getLineNumber() const { return lineNumber_; }

 private:
  std::string declaringClass_;
  std::string methodName_;
  std::unique_ptr<std::string> fileName_;
  int32_t lineNumber_;
};

// The one-line form, without a line end: file name, " line ", line number, " :", declaring class, ".",
// method name.
std::ostream& operator<<(std::ostream& out, const StackTraceElement& element);

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_STACKTRACEELEMENT_H_
