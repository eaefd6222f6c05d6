// ClientExceptionFactory: the error-code table and the decoding of error replies.
#include "korvane/client/protocol/ClientExceptionFactory.h"

#include <utility>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/exception/UndefinedErrorCodeException.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/ErrorCodec.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace protocol {

// Turns error replies into exceptions through a table from error code to factory. The constructor
// registers one factory for each entry of KORVANE_PROTOCOL_EXCEPTIONS, and createException only
// looks codes up.
ClientExceptionFactory::ClientExceptionFactory() {
#define KORVANE_REGISTER_(Name, code) registerException(code, new ExceptionFactoryImpl<exception::Name>());
  KORVANE_PROTOCOL_EXCEPTIONS(KORVANE_REGISTER_)
#undef KORVANE_REGISTER_
}

ClientExceptionFactory::~ClientExceptionFactory() {
  for (auto& entry : errorCodeToFactory_) {
    entry.second.reset();
  }
}

// Returns the exception instead of throwing it. An unregistered code is no failure here: it gives
// an UndefinedErrorCodeException with the code, the correlation id and the decoded text.
std::unique_ptr<exception::IException> ClientExceptionFactory::createException(ClientMessage& message) const {
  codec::ErrorCodec error = codec::ErrorCodec::decode(message);
  const std::string text = error.toString();
  auto found = errorCodeToFactory_.find(error.errorCode);
  if (found == errorCodeToFactory_.end()) {
    return std::unique_ptr<exception::IException>(
        new exception::UndefinedErrorCodeException(error.errorCode, message.getCorrelationId(), text));
  }
  // The message of a reply is optional, and an absent one is passed on as an empty string.
  return found->second->createException(error.message ? *error.message : std::string(), text, error.errorCode,
                                        error.causeErrorCode);
}

void ClientExceptionFactory::registerException(int32_t errorCode, ExceptionFactory* factory) {
  // Checked first, because the assignment below would otherwise silently replace the factory of an
  // earlier class with the same code.
  if (errorCodeToFactory_.count(errorCode) != 0) {
    char text[100];
    util::snprintf(text, sizeof(text), "Error code %d was already registered!!!",
                   static_cast<int>(errorCode));
    throw exception::IllegalStateException("ClientExceptionFactory::registerException", text, 29, -1);
  }
  // The table owns the factory from here on.
  errorCodeToFactory_[errorCode].reset(factory);
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
