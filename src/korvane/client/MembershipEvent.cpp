// A member joined or left the cluster.
#include "korvane/client/MembershipEvent.h"

#include <utility>

namespace korvane {
namespace client {

// Carries the member concerned, the kind of change and the member list that goes with it. This
// constructor copies the vector into a shared list and delegates to the other one, which just
// takes the handle over. The cluster is held by pointer and must outlive the event.
MembershipEvent::MembershipEvent(Cluster& cluster, const Member& member, MembershipEventType eventType,
                                 const std::vector<Member>& membersList)
    : MembershipEvent(cluster, member, eventType, std::make_shared<const std::vector<Member> >(membersList)) {
}

MembershipEvent::MembershipEvent(Cluster& cluster, const Member& member, MembershipEventType eventType,
                                 SharedMemberList membersList)
    : cluster_(&cluster), member_(member), eventType_(eventType), members_(std::move(membersList)) {}

MembershipEvent::~MembershipEvent() = default;

// Copies the whole vector on each call, so keep the result rather than calling this in a loop.
std::vector<Member> MembershipEvent::getMembers() const { return *members_; }

Cluster& MembershipEvent::getCluster() const { return *cluster_; }

MembershipEvent::MembershipEventType MembershipEvent::getEventType() const { return eventType_; }

const Member& MembershipEvent::getMember() const { return member_; }

}  // namespace client
}  // namespace korvane
