// Base of load balancers that keep a copy of the member list, refreshed by membership events.
#ifndef KORVANE_CLIENT_IMPL_ABSTRACTLOADBALANCER_H_
#define KORVANE_CLIENT_IMPL_ABSTRACTLOADBALANCER_H_

#include <vector>

#include "korvane/client/LoadBalancer.h"
#include "korvane/client/Member.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {
namespace impl {

class AbstractLoadBalancerTestPeer;

// Once `init` ran, the balancer stays filed as a membership listener for the client's whole life; it must
// outlive the client (the default one is owned by the client's configuration copy, destroyed after the
// cluster service). Lock order: the cluster service's listener mutex, then `membersLock_`, then the cluster
// service's member mutex.
class AbstractLoadBalancer : public LoadBalancer, public MembershipListener {
 public:
  AbstractLoadBalancer();
  ~AbstractLoadBalancer() override;

  AbstractLoadBalancer(const AbstractLoadBalancer&) = delete;
  AbstractLoadBalancer& operator=(const AbstractLoadBalancer&) = delete;

  // Keeps the cluster (borrowed), takes its members and files itself as a membership listener.
  void init(Cluster& cluster) override;

  // Takes the cluster's member list again: its shared list, not a copy. On "kv.clusterListenerThread" for
  // events.
  void setMembersRef();
  void memberAdded(const MembershipEvent& membershipEvent) override;
  void memberRemoved(const MembershipEvent& membershipEvent) override;
  // Does nothing.
  void memberAttributeChanged(const MemberAttributeEvent& memberAttributeEvent) override;

  // A copy of the members as of the last update, greatest address first.
  std::vector<Member> getMembers();
  // The same list, shared with the cluster's view: a pointer copy; never null.
  SharedMemberList getMemberSnapshot();

 private:
  friend class AbstractLoadBalancerTestPeer;

  util::Mutex membersLock_;
  SharedMemberList members_ KORVANE_GUARDED_BY(membersLock_);
  Cluster* cluster_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_ABSTRACTLOADBALANCER_H_
