// Member: value and attribute access.
#include "korvane/client/Member.h"

#include <utility>

namespace korvane {
namespace client {

// Keeps address, uuid, lite flag and attributes in one constant state behind a shared pointer. No
// state is ever altered in place: setAttribute() and removeAttribute() copy it, change the copy
// and point this member to it, so others that share the old state, the default one included, see
// no change.
Member::Member() {
  // One state for every default member, so that they allocate nothing; never destroyed, so members of
  // static storage may outlive it.
  static const std::shared_ptr<const State>* const kDefault =
      new std::shared_ptr<const State>(new State{Address(), std::string(), false, {}});
  state_ = *kDefault;
}

Member::Member(const Address& address)
    : state_(std::make_shared<const State>(State{address, std::string(), false, {}})) {}

Member::Member(const Address& address, const std::string& uuid, bool liteMember,
               const std::map<std::string, std::string>& attributes)
    : state_(std::make_shared<const State>(State{address, uuid, liteMember, attributes})) {}

Member::Member(const Address& address, const std::string& uuid, bool liteMember,
               std::map<std::string, std::string>&& attributes)
    : state_(std::make_shared<const State>(State{address, uuid, liteMember, std::move(attributes)})) {}

// Address alone decides: two members with different uuids or attributes are equal if their
// addresses are.
bool Member::operator==(const Member& other) const { return getAddress() == other.getAddress(); }

bool Member::lookupAttribute(const std::string& key) const { return state_->attributes.count(key) != 0; }

// Returns null for an absent key. The pointer leads into the current state, so a later attribute
// change on this member may leave it dangling; copy the string to keep it.
const std::string* Member::getAttribute(const std::string& key) const {
  std::map<std::string, std::string>::const_iterator found = state_->attributes.find(key);
  return found == state_->attributes.end() ? nullptr : &found->second;
}

void Member::setAttribute(const std::string& key, const std::string& value) {
  std::shared_ptr<State> changed = std::make_shared<State>(*state_);
  changed->attributes[key] = value;
  // Switched over last: if copying or inserting throws, the member still has its old state.
  state_ = std::move(changed);
}

bool Member::removeAttribute(const std::string& key) {
  // Checked first, so that an absent key costs no copy of the state.
  if (state_->attributes.count(key) == 0) {
    return false;
  }
  std::shared_ptr<State> changed = std::make_shared<State>(*state_);
  changed->attributes.erase(key);
  state_ = std::move(changed);
  return true;
}

std::ostream& operator<<(std::ostream& out, const Member& member) {
  return out << "Member[" << member.getAddress() << "]";
}

}  // namespace client
}  // namespace korvane
