// Custom credentials an application may authenticate with instead of the group name and password.
#ifndef KORVANE_CLIENT_CREDENTIALS_H_
#define KORVANE_CLIENT_CREDENTIALS_H_

#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {

// Implemented by the application; serialized as a portable object into the custom authentication request.
// Borrowed by the configuration; must outlive the client.
class Credentials : public serialization::Portable {
 public:
  ~Credentials() override = default;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CREDENTIALS_H_
