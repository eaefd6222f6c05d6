// ClientTypes: the client type text sent in every authentication request.
#ifndef KORVANE_CLIENT_PROTOCOL_CLIENTTYPES_H_
#define KORVANE_CLIENT_PROTOCOL_CLIENTTYPES_H_

#include <string>

namespace korvane {
namespace client {
namespace protocol {

struct ClientTypes {
  // "CPP".
  static const std::string CPP;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CLIENTTYPES_H_
