// ClientExceptionFactory: turns an error reply into the exception class registered for its error code.
#ifndef KORVANE_CLIENT_PROTOCOL_CLIENTEXCEPTIONFACTORY_H_
#define KORVANE_CLIENT_PROTOCOL_CLIENTEXCEPTIONFACTORY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace protocol {

class ClientMessage;

// Makes one exception class from an error reply's parts.
class ExceptionFactory {
 public:
  virtual ~ExceptionFactory() {}
  // A new exception, owned by the caller.
  virtual std::unique_ptr<exception::IException> createException(const std::string& source,
                                                                 const std::string& message,
                                                                 int32_t errorCode,
                                                                 int32_t causeErrorCode) const = 0;
};

// The factory of exception class T, whose constructor takes (source, message, errorCode, causeErrorCode).
template <typename T>
class ExceptionFactoryImpl : public ExceptionFactory {
 public:
  ~ExceptionFactoryImpl() override {}
  std::unique_ptr<exception::IException> createException(const std::string& source,
                                                         const std::string& message, int32_t errorCode,
                                                         int32_t causeErrorCode) const override {
    return std::unique_ptr<exception::IException>(new T(source, message, errorCode, causeErrorCode));
  }
};

// Holds one factory for each of the 75 error codes of the protocol. Complete when constructed and never
// changed after, so any number of threads may call createException at once.
class ClientExceptionFactory {
 public:
  ClientExceptionFactory();
  // Deletes every registered factory once, in ascending code order.
  virtual ~ClientExceptionFactory();

  ClientExceptionFactory(const ClientExceptionFactory&) = delete;
  ClientExceptionFactory& operator=(const ClientExceptionFactory&) = delete;

  // Decodes the error reply at the message's index (the message stays the caller's) and returns, owned by
  // the caller, an exception of the class registered for its code: source = the server's message (empty
  // when none), message = the reply's text form, and both codes. An unregistered code gives
  // UndefinedErrorCodeException (code, correlation id, text form). IOException for a malformed reply.
  std::unique_ptr<exception::IException> createException(ClientMessage& message) const;

  // Takes `factory` over for an unregistered code. A registered code raises IllegalStateException
  // ("ClientExceptionFactory::registerException", "Error code <code> was already registered!!!") and
  // leaves `factory` with the caller.
  void registerException(int32_t errorCode, ExceptionFactory* factory);

 private:
  std::map<int32_t, std::unique_ptr<ExceptionFactory> > errorCodeToFactory_;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CLIENTEXCEPTIONFACTORY_H_
