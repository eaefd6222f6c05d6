// UsernamePasswordCredentials: the plain credentials of an authentication, the group name and password.
#ifndef KORVANE_CLIENT_PROTOCOL_USERNAMEPASSWORDCREDENTIALS_H_
#define KORVANE_CLIENT_PROTOCOL_USERNAMEPASSWORDCREDENTIALS_H_

#include <string>

namespace korvane {
namespace client {
namespace protocol {

// Built for one authentication and dropped after it. The password is never part of a text form.
class UsernamePasswordCredentials {
 public:
  // Copies both texts.
  UsernamePasswordCredentials(const std::string& principal, const std::string& password);

  const std::string& getPrincipal() const { return principal_; }
  const std::string& getPassword() const { return password_; }

 private:
  std::string principal_;
  std::string password_;
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_USERNAMEPASSWORDCREDENTIALS_H_
