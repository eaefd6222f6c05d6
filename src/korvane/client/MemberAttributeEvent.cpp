// An attribute of a member was set or removed.
#include "korvane/client/MemberAttributeEvent.h"

#include <utility>

namespace korvane {
namespace client {

// Adds an attribute's key, value and kind of change to a membership event. Both constructors pass
// MEMBER_ADDED to the base whatever happened, so getEventType() tells nothing about the attribute:
// read getOperationType() instead. This constructor hands on a plain vector, which the base
// copies.
MemberAttributeEvent::MemberAttributeEvent(Cluster& cluster, const Member& member,
                                           MemberAttributeOperationType operationType, const std::string& key,
                                           const std::string& value, const std::vector<Member>& membersList)
    : MembershipEvent(cluster, member, MEMBER_ADDED, membersList),
      operationType_(operationType),
      key_(key),
      value_(value) {}

// Moves the shared list on to the base, so that several events can use one list without copying
// its members.
MemberAttributeEvent::MemberAttributeEvent(Cluster& cluster, const Member& member,
                                           MemberAttributeOperationType operationType, const std::string& key,
                                           const std::string& value, SharedMemberList membersList)
    : MembershipEvent(cluster, member, MEMBER_ADDED, std::move(membersList)),
      operationType_(operationType),
      key_(key),
      value_(value) {}

MemberAttributeEvent::~MemberAttributeEvent() = default;

MemberAttributeEvent::MemberAttributeOperationType MemberAttributeEvent::getOperationType() const {
  return operationType_;
}

const std::string& MemberAttributeEvent::getKey() const { return key_; }

const std::string& MemberAttributeEvent::getValue() const { return value_; }

}  // namespace client
}  // namespace korvane
