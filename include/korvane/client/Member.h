// Member: one cluster member as the client knows it: address, uuid, lite flag and attributes.
#ifndef KORVANE_CLIENT_MEMBER_H_
#define KORVANE_CLIENT_MEMBER_H_

#include <map>
#include <ostream>
#include <string>

#include "korvane/client/Address.h"

namespace korvane {
namespace client {

// A copyable value (the attribute map is copied deep); every holder works on its own copy.
class Member {
 public:
  // Default address, empty uuid, not lite, no attributes.
  Member();
  // Empty uuid, not lite, no attributes.
  explicit Member(const Address& address);
  Member(const Address& address, const std::string& uuid, bool liteMember,
         const std::map<std::string, std::string>& attributes);

  const Address& getAddress() const { return address_; }
  // Empty when the member did not give one.
  const std::string& getUuid() const { return uuid_; }
  bool isLiteMember() const { return liteMember_; }
  // Ordered by key.
  const std::map<std::string, std::string>& getAttributes() const { return attributes_; }

  // Compares the addresses only.
  bool operator==(const Member& other) const;

  bool lookupAttribute(const std::string& key) const;
  // The stored value, valid while this member is unchanged; null when the key is absent.
  const std::string* getAttribute(const std::string& key) const;
  // Inserts the key or replaces its value.
  void setAttribute(const std::string& key, const std::string& value);
  // True when the key was present.
  bool removeAttribute(const std::string& key);

 private:
  Address address_;
  std::string uuid_;
  bool liteMember_;
  std::map<std::string, std::string> attributes_;
};

// "Member[" followed by the address's text and "]".
std::ostream& operator<<(std::ostream& out, const Member& member);

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBER_H_
