// MembershipAdapter: a membership listener whose callbacks do nothing, to derive from and override only the
// callbacks wanted.
#ifndef KORVANE_CLIENT_MEMBERSHIPADAPTER_H_
#define KORVANE_CLIENT_MEMBERSHIPADAPTER_H_

#include "korvane/client/MembershipListener.h"

namespace korvane {
namespace client {

// Called like any MembershipListener (see there for the thread and the lock held); each callback here
// returns at once and touches nothing.
class MembershipAdapter : public MembershipListener {
 public:
  MembershipAdapter() = default;
  ~MembershipAdapter() override;

  void memberAdded(const MembershipEvent& membershipEvent) override;
  void memberRemoved(const MembershipEvent& membershipEvent) override;
  void memberAttributeChanged(const MemberAttributeEvent& memberAttributeEvent) override;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_MEMBERSHIPADAPTER_H_
