// The cluster group a client joins.
#include "korvane/client/config/GroupConfig.h"

namespace korvane {
namespace client {
namespace config {

// The build's setting, which the library and the test member share.
#if !defined(KORVANE_DEFAULT_GROUP_NAME) || !defined(KORVANE_DEFAULT_GROUP_PASSWORD)
#error "KORVANE_DEFAULT_GROUP_NAME and KORVANE_DEFAULT_GROUP_PASSWORD come from the build"
#endif
const char* const GroupConfig::kDefaultGroupName = KORVANE_DEFAULT_GROUP_NAME;
const char* const GroupConfig::kDefaultGroupPassword = KORVANE_DEFAULT_GROUP_PASSWORD;

GroupConfig::GroupConfig() : name_(kDefaultGroupName), password_(kDefaultGroupPassword) {}

GroupConfig::GroupConfig(const std::string& name, const std::string& password)
    : name_(name), password_(password) {}

std::string GroupConfig::getName() const { return name_; }

std::string GroupConfig::getPassword() const { return password_; }

GroupConfig& GroupConfig::setName(const std::string& name) {
  name_ = name;
  return *this;
}

GroupConfig& GroupConfig::setPassword(const std::string& password) {
  password_ = password;
  return *this;
}

}  // namespace config
}  // namespace client
}  // namespace korvane
