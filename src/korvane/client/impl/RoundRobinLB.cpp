// The default load balancer: the members in turn.
#include "korvane/client/impl/RoundRobinLB.h"

#include <cstdint>
#include <vector>

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace impl {

// Picks members in turn from the snapshot kept by the base class, so a changed list takes effect
// at the next call.
RoundRobinLB::RoundRobinLB() : index_(0) {}

RoundRobinLB::~RoundRobinLB() = default;

void RoundRobinLB::init(Cluster& cluster) { AbstractLoadBalancer::init(cluster); }

Member RoundRobinLB::next() {
  const SharedMemberList members = getMemberSnapshot();
  if (members->empty()) {
    throw exception::IException("const Member& RoundRobinLB::next()", "No member in member list!!");
  }
  // Unsigned, so a negative counter still gives a valid position: -1 becomes 4294967295, which
  // picks 0 of 3 members.
  const uint32_t position = static_cast<uint32_t>(++index_);
  return (*members)[position % members->size()];
}

}  // namespace impl
}  // namespace client
}  // namespace korvane
