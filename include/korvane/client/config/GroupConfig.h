// The cluster group a client joins: its name and password.
#ifndef KORVANE_CLIENT_CONFIG_GROUPCONFIG_H_
#define KORVANE_CLIENT_CONFIG_GROUPCONFIG_H_

#include <string>

namespace korvane {
namespace client {
namespace config {

// A plain value. The password travels in the authentication request; nothing in the library prints it, and
// this class deliberately has no text form.
class GroupConfig {
 public:
  // The group name used when none is configured.
  static const char* const kDefaultGroupName;
  // The group password used when none is configured.
  static const char* const kDefaultGroupPassword;

  // Name "dev" and the default password.
  GroupConfig();
  GroupConfig(const std::string& name, const std::string& password);

  // Copies of the texts.
  std::string getName() const;
  std::string getPassword() const;

  // Replace the text; return this object so that calls chain.
  GroupConfig& setName(const std::string& name);
  GroupConfig& setPassword(const std::string& password);

 private:
  std::string name_;
  std::string password_;
};

}  // namespace config
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONFIG_GROUPCONFIG_H_
