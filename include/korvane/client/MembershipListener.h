// Interface of the objects that follow cluster membership.
#ifndef KORVANE_CLIENT_MEMBERSHIPLISTENER_H_
#define KORVANE_CLIENT_MEMBERSHIPLISTENER_H_

namespace korvane {
namespace client {

class MembershipEvent;
class MemberAttributeEvent;

// Implemented by the application (and by the default load balancer); borrowed, never deleted by the library.
// Called on "kv.clusterListenerThread" while the cluster service holds its non-recursive listener mutex: a
// callback must not add or remove membership listeners, and a slow one delays every later event. Whatever a
// callback throws, of any type, is logged at WARNING; the other listeners still get the event.
class MembershipListener {
 public:
  virtual ~MembershipListener() = default;
  virtual void memberAdded(const MembershipEvent& membershipEvent) = 0;
  virtual void memberRemoved(const MembershipEvent& membershipEvent) = 0;
  virtual void memberAttributeChanged(const MemberAttributeEvent& memberAttributeEvent) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBERSHIPLISTENER_H_
