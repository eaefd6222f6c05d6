// An attribute of a member was set or removed.
#ifndef KORVANE_CLIENT_MEMBERATTRIBUTEEVENT_H_
#define KORVANE_CLIENT_MEMBERATTRIBUTEEVENT_H_

#include <string>
#include <vector>

#include "korvane/client/MembershipEvent.h"

namespace korvane {
namespace client {

// Its base part always carries MEMBER_ADDED, so getEventType() gives 1.
class MemberAttributeEvent : public MembershipEvent {
 public:
  enum MemberAttributeOperationType { PUT = 1, REMOVE = 2 };

  // `member` is the member after the change; `value` is empty for a removal without a value.
  MemberAttributeEvent(Cluster& cluster, const Member& member, MemberAttributeOperationType operationType,
                       const std::string& key, const std::string& value,
                       const std::vector<Member>& membersList);
  // Shares the list (never null).
  MemberAttributeEvent(Cluster& cluster, const Member& member, MemberAttributeOperationType operationType,
                       const std::string& key, const std::string& value, SharedMemberList membersList);
  ~MemberAttributeEvent() override;

  MemberAttributeOperationType getOperationType() const;
  const std::string& getKey() const;
  const std::string& getValue() const;

 private:
  MemberAttributeOperationType operationType_;
  std::string key_;
  std::string value_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBERATTRIBUTEEVENT_H_
