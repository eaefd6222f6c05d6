// Base of load balancers that keep a copy of the member list.
#include "korvane/client/impl/AbstractLoadBalancer.h"

#include "korvane/client/Cluster.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace impl {

// Keeps a shared pointer to a list of the cluster's members, empty until init, so readers have a
// valid list from the start. init takes the first snapshot and then registers for membership
// events; an added or removed member swaps in a fresh snapshot. Readers copy the pointer under
// membersLock_ and go on using their list while a newer one replaces it.
AbstractLoadBalancer::AbstractLoadBalancer()
    : members_(std::make_shared<const std::vector<Member> >()), cluster_(nullptr) {}

AbstractLoadBalancer::~AbstractLoadBalancer() = default;

void AbstractLoadBalancer::init(Cluster& cluster) {
  cluster_ = &cluster;
  setMembersRef();
  cluster.addMembershipListener(static_cast<MembershipListener*>(this));
}

void AbstractLoadBalancer::setMembersRef() {
  if (cluster_ == nullptr) {
    return;
  }
  // Declared outside the guarded block, so a list whose last reference this was is freed after the
  // lock is given up.
  SharedMemberList previous;
  {
    util::LockGuard guard(membersLock_);
    previous.swap(members_);
    members_ = cluster_->getMemberSnapshot();
  }
}

void AbstractLoadBalancer::memberAdded(const MembershipEvent&) { setMembersRef(); }

void AbstractLoadBalancer::memberRemoved(const MembershipEvent&) { setMembersRef(); }

void AbstractLoadBalancer::memberAttributeChanged(const MemberAttributeEvent&) {}

std::vector<Member> AbstractLoadBalancer::getMembers() { return *getMemberSnapshot(); }

SharedMemberList AbstractLoadBalancer::getMemberSnapshot() {
  util::LockGuard guard(membersLock_);
  return members_;
}

}  // namespace impl
}  // namespace client
}  // namespace korvane
