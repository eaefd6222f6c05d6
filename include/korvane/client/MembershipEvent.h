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
  virtual ~MembershipEvent();

  // A new copy of the member list that goes with the event.
  virtual std::vector<Member> getMembers() const;
  virtual Cluster& getCluster() const;
  virtual MembershipEventType getEventType() const;
  virtual const Member& getMember() const;

 private:
  Cluster* cluster_;
  Member member_;
  MembershipEventType eventType_;
  std::vector<Member> members_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBERSHIPEVENT_H_
