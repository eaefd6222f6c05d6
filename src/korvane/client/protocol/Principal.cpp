// Principal: construction.
#include "korvane/client/protocol/Principal.h"

#include <utility>

namespace korvane {
namespace client {
namespace protocol {

Principal::Principal(std::unique_ptr<std::string> uuid, std::unique_ptr<std::string> ownerUuid)
    : uuid_(std::move(uuid)), ownerUuid_(std::move(ownerUuid)) {}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
