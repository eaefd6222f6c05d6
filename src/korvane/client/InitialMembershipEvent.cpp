// The member list an initial-membership listener starts from.
#include "korvane/client/InitialMembershipEvent.h"

#include <utility>

namespace korvane {
namespace client {

// Pairs a cluster with the members it had at one moment. The vector is copied into a shared
// constant list, while the cluster is kept by pointer and must outlive the event.
InitialMembershipEvent::InitialMembershipEvent(Cluster& cluster, const std::vector<Member>& members)
    : members_(std::make_shared<const std::vector<Member> >(members)), cluster_(&cluster) {}

// Takes over the caller's handle without copying the vector; it must not be null, since
// getMembers() dereferences it.
InitialMembershipEvent::InitialMembershipEvent(Cluster& cluster, SharedMemberList members)
    : members_(std::move(members)), cluster_(&cluster) {}

const std::vector<Member>& InitialMembershipEvent::getMembers() const { return *members_; }

Cluster& InitialMembershipEvent::getCluster() const { return *cluster_; }

}  // namespace client
}  // namespace korvane
