// Interface of the membership listeners that first receive the whole member list.
#ifndef KORVANE_CLIENT_INITIALMEMBERSHIPLISTENER_H_
#define KORVANE_CLIENT_INITIALMEMBERSHIPLISTENER_H_

namespace korvane {
namespace client {

class InitialMembershipEvent;
class MembershipEvent;
class MemberAttributeEvent;

// Like MembershipListener (same threads and locks), plus `membersInitialized`: called once on the thread
// that registers the listener, or, for a listener of the client configuration, on the thread that starts
// the client once the first member list has arrived. Not derived from MembershipListener. What it throws
// there is logged at WARNING for a listener of the configuration, and reaches the caller of
// Cluster::addMembershipListener for one added later (which is then not filed).
class InitialMembershipListener {
 public:
  virtual ~InitialMembershipListener() = default;
  virtual void membersInitialized(const InitialMembershipEvent& event) = 0;
  virtual void memberAdded(const MembershipEvent& membershipEvent) = 0;
  virtual void memberRemoved(const MembershipEvent& membershipEvent) = 0;
  virtual void memberAttributeChanged(const MemberAttributeEvent& memberAttributeEvent) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_INITIALMEMBERSHIPLISTENER_H_
