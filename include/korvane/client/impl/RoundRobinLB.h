// The default load balancer: hands out the members in turn.
#ifndef KORVANE_CLIENT_IMPL_ROUNDROBINLB_H_
#define KORVANE_CLIENT_IMPL_ROUNDROBINLB_H_

#include "korvane/client/impl/AbstractLoadBalancer.h"
#include "korvane/util/AtomicInt.h"

namespace korvane {
namespace client {
namespace impl {

class RoundRobinLB : public AbstractLoadBalancer {
 public:
  RoundRobinLB();
  ~RoundRobinLB() override;

  void init(Cluster& cluster) override;

  // The member at (count of successful calls, as unsigned 32 bits) modulo the member count: with members A,
  // B, C a new balancer answers B, C, A, B, ... Throws IException ("const Member& RoundRobinLB::next()",
  // "No member in member list!!") when no member is known. Any thread.
  Member next() override;

 private:
  util::AtomicInt index_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_ROUNDROBINLB_H_
