#include "korvane/client/MembershipEvent.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvane/client/Cluster.h"
#include "korvane/client/InitialMembershipEvent.h"
#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/MemberAttributeEvent.h"

namespace korvane {
namespace client {
namespace {

// The events only keep the cluster's address; no member of it is used here.
Cluster& someCluster() {
  alignas(Cluster) static char storage[sizeof(Cluster)];
  return *reinterpret_cast<Cluster*>(storage);
}

TEST(MembershipEventTest, KeepsCopiesAndType) {
  std::vector<Member> members = {Member(Address("a", 1)), Member(Address("b", 2))};
  MembershipEvent event(someCluster(), members[0], MembershipEvent::MEMBER_REMOVED, members);
  members.clear();
  EXPECT_EQ(MembershipEvent::MEMBER_REMOVED, event.getEventType());
  EXPECT_EQ(Address("a", 1), event.getMember().getAddress());
  std::vector<Member> copy = event.getMembers();
  ASSERT_EQ(2u, copy.size());
  copy.clear();
  EXPECT_EQ(2u, event.getMembers().size());
  EXPECT_EQ(&someCluster(), &event.getCluster());
}

TEST(MembershipEventTest, AttributeEventReportsMemberAdded) {
  MemberAttributeEvent event(someCluster(), Member(Address("a", 1)), MemberAttributeEvent::REMOVE, "k", "",
                             std::vector<Member>());
  EXPECT_EQ(1, static_cast<int>(event.getEventType()));
  EXPECT_EQ(MemberAttributeEvent::REMOVE, event.getOperationType());
  EXPECT_EQ("k", event.getKey());
  EXPECT_EQ("", event.getValue());
}

TEST(MembershipEventTest, InitialEventCopiesTheList) {
  std::vector<Member> members = {Member(Address("a", 1))};
  InitialMembershipEvent event(someCluster(), members);
  members.clear();
  EXPECT_EQ(1u, event.getMembers().size());
}

TEST(MembershipEventTest, LifecycleStatesHaveTheirWireNumbers) {
  EXPECT_EQ(0, LifecycleEvent::STARTING);
  EXPECT_EQ(1, LifecycleEvent::STARTED);
  EXPECT_EQ(2, LifecycleEvent::SHUTTING_DOWN);
  EXPECT_EQ(3, LifecycleEvent::SHUTDOWN);
  EXPECT_EQ(4, LifecycleEvent::CLIENT_CONNECTED);
  EXPECT_EQ(5, LifecycleEvent::CLIENT_DISCONNECTED);
  EXPECT_EQ(LifecycleEvent::CLIENT_CONNECTED, LifecycleEvent(LifecycleEvent::CLIENT_CONNECTED).getState());
}

}  // namespace
}  // namespace client
}  // namespace korvane
