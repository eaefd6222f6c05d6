/*
 * Checks the rotation of RoundRobinLB::next(), with member lists put in directly instead of
 * through a cluster. The expected hosts fit a counter that is raised first and then taken modulo
 * the list size, so the first pick is index 1. The counter outlives a change of list, stays put
 * when next() throws on an empty list, and gives concurrent callers different values.
 */
#include "korvane/client/impl/RoundRobinLB.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "korvane/client/exception/IException.h"
#include "korvane/util/LockGuard.h"

namespace korvane {
namespace client {
namespace impl {

// The narrow door: sets the copied member list as a membership event would.
class AbstractLoadBalancerTestPeer {
 public:
  // Swaps in a new immutable list under the balancer's lock instead of editing the old one.
  static void setMembers(AbstractLoadBalancer& balancer, const std::vector<Member>& members) {
    util::LockGuard guard(balancer.membersLock_);
    balancer.members_ = std::make_shared<const std::vector<Member> >(members);
  }
};

namespace {

std::vector<Member> threeMembers() {
  return {Member(Address("c", 1)), Member(Address("b", 1)), Member(Address("a", 1))};
}

TEST(RoundRobinLBTest, StartsAtTheSecondMemberAndGoesRound) {
  RoundRobinLB balancer;
  AbstractLoadBalancerTestPeer::setMembers(balancer, threeMembers());
  // With three members, 1 % 3 = 1 gives "b", 2 % 3 = 2 gives "a" and 3 % 3 = 0 gives "c".
  const char* expected[] = {"b", "a", "c", "b", "a", "c"};
  for (const char* host : expected) {
    EXPECT_EQ(host, balancer.next().getAddress().getHost());
  }
}

TEST(RoundRobinLBTest, SingleMemberAlwaysReturned) {
  RoundRobinLB balancer;
  AbstractLoadBalancerTestPeer::setMembers(balancer, {Member(Address("a", 1))});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("a", balancer.next().getAddress().getHost());
  }
}

TEST(RoundRobinLBTest, NoMembersThrowsAndDoesNotAdvance) {
  RoundRobinLB balancer;
  try {
    balancer.next();
    FAIL();
  } catch (exception::IException& e) {
    EXPECT_EQ("const Member& RoundRobinLB::next()", e.getSource());
    EXPECT_EQ("No member in member list!!", e.getMessage());
  }
  AbstractLoadBalancerTestPeer::setMembers(balancer, threeMembers());
  // Had the failed call counted, this would be 2 % 3, host "a".
  EXPECT_EQ("b", balancer.next().getAddress().getHost());
}

TEST(RoundRobinLBTest, LongerListOnlyChangesTheModulus) {
  RoundRobinLB balancer;
  AbstractLoadBalancerTestPeer::setMembers(balancer, {Member(Address("b", 1)), Member(Address("a", 1))});
  EXPECT_EQ("a", balancer.next().getAddress().getHost());  // 1 % 2
  AbstractLoadBalancerTestPeer::setMembers(balancer, threeMembers());
  EXPECT_EQ("a", balancer.next().getAddress().getHost());  // 2 % 3
}

TEST(RoundRobinLBTest, ConcurrentCallersGetDistinctPositions) {
  RoundRobinLB balancer;
  std::vector<Member> members;
  for (int i = 0; i < 400; ++i) {
    members.push_back(Member(Address("h", i)));
  }
  AbstractLoadBalancerTestPeer::setMembers(balancer, members);
  // One slot per thread, sized before they start, so the pushes need no lock.
  std::vector<std::vector<int> > seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&balancer, &seen, t]() {
      for (int i = 0; i < 100; ++i) {
        seen[t].push_back(balancer.next().getAddress().getPort());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<int> all;
  for (const std::vector<int>& ports : seen) {
    all.insert(ports.begin(), ports.end());
  }
  // The 400 calls use 400 consecutive counter values, so over 400 members each port turns up once;
  // a value given out twice would leave the set smaller.
  EXPECT_EQ(400u, all.size());
}

}  // namespace
}  // namespace impl
}  // namespace client
}  // namespace korvane
