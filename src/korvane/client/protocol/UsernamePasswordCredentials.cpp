// UsernamePasswordCredentials: construction.
#include "korvane/client/protocol/UsernamePasswordCredentials.h"

namespace korvane {
namespace client {
namespace protocol {

// Sets up the credentials from a principal and a password exactly as given; neither is checked, so
// an empty one is accepted too.
UsernamePasswordCredentials::UsernamePasswordCredentials(const std::string& principal,
                                                         const std::string& password)
    : principal_(principal), password_(password) {}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
