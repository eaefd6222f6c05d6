// A member joined or left the cluster.
#ifndef KORVANE_CLIENT_MEMBERSHIPEVENT_H_
#define KORVANE_CLIENT_MEMBERSHIPEVENT_H_

#include <vector>

#include "korvane/client/Member.h"

namespace korvane {
namespace client {

class Cluster;

// Built by the cluster listener thread and handed to listeners by reference for the length of a call.
class MembershipEvent {
 public:
  enum MembershipEventType { MEMBER_ADDED = 1, MEMBER_REMOVED = 2 };

  // Borrows `cluster`; copies `member` and `membersList` (the list after the change).
  MembershipEvent(Cluster& cluster, const Member& member, MembershipEventType eventType,
                  const std::vector<Member>& membersList);
  // Shares the list (never null): the events of one change hold one list.
  MembershipEvent(Cluster& cluster, const Member& member, MembershipEventType eventType,
                  SharedMemberList membersList);
  virtual ~MembershipEvent();

  // A new copy of the member list that goes with the event.
  virtual std::vector<Member> getMembers() const;
  // The same list, without a copy.
  const SharedMemberList& getMemberSnapshot() const { return members_; }
  virtual Cluster& getCluster() const;
  virtual MembershipEventType getEventType() const;
  virtual const Member& getMember() const;

 private:
  Cluster* cluster_;
  Member member_;
  MembershipEventType eventType_;
  SharedMemberList members_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBERSHIPEVENT_H_
