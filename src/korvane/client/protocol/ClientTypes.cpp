// ClientTypes: the client type text.
#include "korvane/client/protocol/ClientTypes.h"

namespace korvane {
namespace client {
namespace protocol {

const std::string ClientTypes::CPP = "CPP";

}  // namespace protocol
}  // namespace client
}  // namespace korvane
