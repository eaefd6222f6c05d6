// The cluster group a client joins.
#include "korvane/client/config/GroupConfig.h"

namespace korvane {
namespace client {
namespace config {

const char* const GroupConfig::kDefaultGroupName = "dev";
const char* const GroupConfig::kDefaultGroupPassword = "blu-tide";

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
