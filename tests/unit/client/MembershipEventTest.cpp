/*
 * Checks that membership events hold a member list and hand it out without letting a listener
 * alter it. Built from a vector, an event keeps its own copy; built from a SharedMemberList, it
 * holds that same list, and getMemberSnapshot() exposes the pointer. The tests empty or edit the
 * source or the returned vector, then read the event again. Lifecycle state numbers are pinned at
 * the end.
 */
#include "korvane/client/MembershipEvent.h"

#include <gtest/gtest.h>

#include <memory>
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
  // Static storage gives the same address on each call, which the getCluster() comparison relies
  // on. Size and alignment match Cluster, but no constructor runs.
  alignas(Cluster) static char storage[sizeof(Cluster)];
  return *reinterpret_cast<Cluster*>(storage);
}

TEST(MembershipEventTest, KeepsCopiesAndType) {
  std::vector<Member> members = {Member(Address("a", 1)), Member(Address("b", 2))};
  MembershipEvent event(someCluster(), members[0], MembershipEvent::MEMBER_REMOVED, members);
  // Emptying the source before the reads shows that the event does not refer back to it.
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
  // No membership type is passed to this constructor, so the 1 comes from the event itself; REMOVE
  // is reported separately by getOperationType().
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

// The events of one change hold the one list they are given; what a listener gets from getMembers() is
// still its own copy.
TEST(MembershipEventTest, EventsOverASharedListShareIt) {
  const SharedMemberList list = std::make_shared<const std::vector<Member> >(
      std::vector<Member>{Member(Address("a", 1), "u", false, {{"k", "v"}}), Member(Address("b", 2))});
  const MembershipEvent added(someCluster(), (*list)[0], MembershipEvent::MEMBER_ADDED, list);
  const MembershipEvent removed(someCluster(), (*list)[1], MembershipEvent::MEMBER_REMOVED, list);
  const MemberAttributeEvent attribute(someCluster(), (*list)[0], MemberAttributeEvent::PUT, "k", "v", list);
  const InitialMembershipEvent initial(someCluster(), list);
  EXPECT_EQ(list.get(), added.getMemberSnapshot().get());
  EXPECT_EQ(list.get(), removed.getMemberSnapshot().get());
  EXPECT_EQ(list.get(), attribute.getMemberSnapshot().get());
  // The address of the result equals the list's, so this event returns a reference to the shared
  // vector, unlike MembershipEvent::getMembers().
  EXPECT_EQ(list.get(), &initial.getMembers());
  // A copy of an event shares the list too.
  const MembershipEvent copy = added;
  EXPECT_EQ(list.get(), copy.getMemberSnapshot().get());
  // The event's member shares the list member's state.
  EXPECT_EQ(&(*list)[0].getAttributes(), &added.getMember().getAttributes());
  std::vector<Member> members = added.getMembers();
  ASSERT_EQ(2u, members.size());
  // The copied member starts on the same attribute state as the list's member, so this write must
  // give it state of its own: the event and the list still have to read "v".
  members[0].setAttribute("k", "changed");
  members.pop_back();
  EXPECT_EQ(2u, added.getMembers().size());
  EXPECT_EQ("v", *added.getMembers()[0].getAttribute("k"));
  EXPECT_EQ("v", *(*list)[0].getAttribute("k"));
}

// Fixed numbers catch a state being inserted or reordered, which would shift the ones after it.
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
