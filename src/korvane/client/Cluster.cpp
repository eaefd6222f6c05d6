// The application's view of the cluster.
#include "korvane/client/Cluster.h"

#include "korvane/client/spi/ClusterService.h"

namespace korvane {
namespace client {

// Passes each call on to the cluster service and keeps no members or listeners of its own.
Cluster::Cluster(spi::ClusterService& clusterService) : clusterService_(clusterService) {}

// The vector is the caller's own, so adding or removing elements does not touch the service's
// list.
std::vector<Member> Cluster::getMembers() { return clusterService_.getMemberList(); }

SharedMemberList Cluster::getMemberSnapshot() { return clusterService_.getMemberSnapshot(); }

void Cluster::addMembershipListener(MembershipListener* listener) {
  clusterService_.addMembershipListener(listener);
}

void Cluster::addMembershipListener(InitialMembershipListener* listener) {
  clusterService_.addMembershipListener(listener);
}

// The declared type of the pointer picks the overload, so remove a listener through the type it
// was added with.
bool Cluster::removeMembershipListener(MembershipListener* listener) {
  return clusterService_.removeMembershipListener(listener);
}

bool Cluster::removeMembershipListener(InitialMembershipListener* listener) {
  return clusterService_.removeMembershipListener(listener);
}

}  // namespace client
}  // namespace korvane
