// The application's view of the cluster: the member list and membership listener registration.
#ifndef KORVANE_CLIENT_CLUSTER_H_
#define KORVANE_CLIENT_CLUSTER_H_

#include <vector>

#include "korvane/client/Member.h"

namespace korvane {
namespace client {
namespace spi {
class ClusterService;
}

class InitialMembershipListener;
class MembershipListener;

// Owned by the client; references to it must not outlive the client. Any thread.
class Cluster {
 public:
  explicit Cluster(spi::ClusterService& clusterService);

  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // A copy of the current members, greatest address first; empty before the first member list arrived.
  std::vector<Member> getMembers();
  // The same members as one shared list that never changes (a change of the view makes a new one), taken
  // without a copy; empty, not null, before the first member list arrived.
  SharedMemberList getMemberSnapshot();

  // Files the listener (borrowed; each pointer once); it receives every later event.
  void addMembershipListener(MembershipListener* listener);
  // Calls `membersInitialized` on this thread with the current members, then files the listener. When that
  // call throws, the listener is not filed and the exception passes on.
  void addMembershipListener(InitialMembershipListener* listener);

  // True when the listener was filed and is now removed.
  bool removeMembershipListener(MembershipListener* listener);
  bool removeMembershipListener(InitialMembershipListener* listener);

 private:
  spi::ClusterService& clusterService_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CLUSTER_H_
