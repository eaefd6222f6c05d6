// The member list an initial-membership listener starts from.
#ifndef KORVANE_CLIENT_INITIALMEMBERSHIPEVENT_H_
#define KORVANE_CLIENT_INITIALMEMBERSHIPEVENT_H_

#include <vector>

#include "korvane/client/Member.h"

namespace korvane {
namespace client {

class Cluster;

class InitialMembershipEvent {
 public:
  // Borrows `cluster`; copies `members`.
  InitialMembershipEvent(Cluster& cluster, const std::vector<Member>& members);
  // Shares the list (never null).
  InitialMembershipEvent(Cluster& cluster, SharedMemberList members);

  const std::vector<Member>& getMembers() const;
  Cluster& getCluster() const;

 private:
  SharedMemberList members_;
  Cluster* cluster_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_INITIALMEMBERSHIPEVENT_H_
