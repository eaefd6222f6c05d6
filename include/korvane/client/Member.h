// Member: one cluster member as the client knows it: address, uuid, lite flag and attributes.
#ifndef KORVANE_CLIENT_MEMBER_H_
#define KORVANE_CLIENT_MEMBER_H_

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "korvane/client/Address.h"

namespace korvane {
namespace client {

// A value: a change to one copy changes no other. The fields are one immutable state that copies share
// (a member list and its attributes are decoded once however many holders copy it); a change gives the
// changed copy a state of its own, copying the attributes.
class Member {
 public:
  // Default address, empty uuid, not lite, no attributes.
  Member();
  // Empty uuid, not lite, no attributes.
  explicit Member(const Address& address);
  Member(const Address& address, const std::string& uuid, bool liteMember,
         const std::map<std::string, std::string>& attributes);
  // Takes the attributes over (a decoded member's, without a copy).
  Member(const Address& address, const std::string& uuid, bool liteMember,
         std::map<std::string, std::string>&& attributes);
  // A copy shares the state. Moves copy too, so that a moved-from member is still a whole one.
  Member(const Member& other) = default;
  Member& operator=(const Member& other) = default;

  const Address& getAddress() const { return state_->address; }
  // Empty when the member did not give one.
  const std::string& getUuid() const { return state_->uuid; }
  bool isLiteMember() const { return state_->liteMember; }
  // Ordered by key; valid while this member is unchanged.
  const std::map<std::string, std::string>& getAttributes() const { return state_->attributes; }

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
  struct State {
    Address address;
    std::string uuid;
    bool liteMember;
    std::map<std::string, std::string> attributes;
  };

  // Never null.
  std::shared_ptr<const State> state_;
};

// "Member[" followed by the address's text and "]".
std::ostream& operator<<(std::ostream& out, const Member& member);

// A member list that never changes once built, shared by all who hold it: the cluster view, the events of
// one membership change, the load balancer. A change makes a new list.
typedef std::shared_ptr<const std::vector<Member> > SharedMemberList;

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBER_H_
