// Member: value and attribute access.
#include "korvane/client/Member.h"

namespace korvane {
namespace client {

Member::Member() : liteMember_(false) {}

Member::Member(const Address& address) : address_(address), liteMember_(false) {}

Member::Member(const Address& address, const std::string& uuid, bool liteMember,
               const std::map<std::string, std::string>& attributes)
    : address_(address), uuid_(uuid), liteMember_(liteMember), attributes_(attributes) {}

bool Member::operator==(const Member& other) const { return address_ == other.address_; }

bool Member::lookupAttribute(const std::string& key) const { return attributes_.count(key) != 0; }

const std::string* Member::getAttribute(const std::string& key) const {
  std::map<std::string, std::string>::const_iterator found = attributes_.find(key);
  return found == attributes_.end() ? nullptr : &found->second;
}

void Member::setAttribute(const std::string& key, const std::string& value) { attributes_[key] = value; }

bool Member::removeAttribute(const std::string& key) { return attributes_.erase(key) != 0; }

std::ostream& operator<<(std::ostream& out, const Member& member) {
  return out << "Member[" << member.getAddress() << "]";
}

}  // namespace client
}  // namespace korvane
