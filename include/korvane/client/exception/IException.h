// Root of the library's exception hierarchy: a source, a message and the report text that what() returns.
#ifndef KORVANE_CLIENT_EXCEPTION_IEXCEPTION_H_
#define KORVANE_CLIENT_EXCEPTION_IEXCEPTION_H_

#include <exception>
#include <string>

namespace korvane {
namespace client {
namespace exception {

// Every failure the library reports is thrown by value as an IException or a subclass. An exception that
// crosses threads is created with new, held as std::unique_ptr<IException> and thrown on the waiting thread
// with raise(), which keeps the dynamic class where the subclass overrides it.
// Immutable once constructed (except by assignment), so several threads may raise one stored object at once.
class IException : public std::exception {
 public:
  // Source, message and report all empty.
  IException();
  // source: where it was raised ("ConnectionManager::authenticate"), or the server's message for an error
  // reply. The report becomes "ExceptionMessage {" + message + "} at " + source.
  IException(const std::string& source, const std::string& message);
  IException(const IException&) = default;
  IException& operator=(const IException&) = default;
  ~IException() noexcept override;

  // The report; built by the constructor, valid until this object is destroyed or assigned.
  const char* what() const noexcept override;

  // Throws a copy of this object as the class that overrides it (here: a plain IException with the same
  // three texts). This object is left unchanged, so it can be raised again.
  [[noreturn]] virtual void raise() const;

  const std::string& getSource() const { return source_; }
  const std::string& getMessage() const { return message_; }

 private:
  std::string source_;
  std::string message_;
  std::string report_;
};

}  // namespace exception
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_EXCEPTION_IEXCEPTION_H_
