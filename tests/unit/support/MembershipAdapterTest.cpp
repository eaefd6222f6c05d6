// MembershipAdapter, MemberAttributeChange and Bits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/Cluster.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/MembershipAdapter.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/impl/MemberAttributeChange.h"
#include "korvane/util/Bits.h"

namespace korvane {
namespace client {
namespace {

// The events only keep the cluster's address; nothing of it is used here.
Cluster& someCluster() {
  // Storage with the size and alignment of a Cluster, in which no Cluster is ever constructed, so
  // the reference is good for its address only. Being static, it outlasts every event that keeps
  // that address.
  alignas(Cluster) static char storage[sizeof(Cluster)];
  return *reinterpret_cast<Cluster*>(storage);
}

// Overrides one callback only; the others stay the adapter's.
class AddedCounter : public MembershipAdapter {
 public:
  void memberAdded(const MembershipEvent&) override { ++added; }
  int added = 0;
};

TEST(MembershipAdapterTest, CallbacksDoNothingUnlessOverridden) {
  AddedCounter counter;
  // The calls go through the listener interface, so they also show that the override is reached by
  // virtual dispatch.
  MembershipListener& listener = counter;
  std::vector<Member> members = {Member(Address("a", 1))};
  MembershipEvent removed(someCluster(), members[0], MembershipEvent::MEMBER_REMOVED, members);
  MemberAttributeEvent attribute(someCluster(), members[0], MemberAttributeEvent::PUT, "k", "v", members);
  // These two land in the adapter's own bodies, so the counter must still be 0 before the added
  // event is sent.
  listener.memberRemoved(removed);
  listener.memberAttributeChanged(attribute);
  EXPECT_EQ(0, counter.added);
  MembershipEvent added(someCluster(), members[0], MembershipEvent::MEMBER_ADDED, members);
  listener.memberAdded(added);
  EXPECT_EQ(1, counter.added);
  // A plain adapter can be created, so it leaves no callback pure, and it is destroyed through a
  // pointer to the interface.
  std::unique_ptr<MembershipListener> owned(new MembershipAdapter());
  owned.reset();
}

TEST(MemberAttributeChangeTest, TakesItsTextsOverAndGivesThemBack) {
  std::unique_ptr<std::string> uuid(new std::string("uuid-1"));
  std::unique_ptr<std::string> key(new std::string("zone"));
  std::unique_ptr<std::string> value(new std::string("eu"));
  impl::MemberAttributeChange change(std::move(uuid), MemberAttributeEvent::REMOVE, std::move(key),
                                     std::move(value));
  // A unique_ptr that has been moved from is null, so this shows that the record took the texts
  // over instead of copying them.
  EXPECT_FALSE(uuid);
  EXPECT_FALSE(key);
  EXPECT_FALSE(value);
  // Stops the test before the lines below dereference a null pointer.
  ASSERT_TRUE(change.getUuid() && change.getKey() && change.getValue());
  EXPECT_EQ("uuid-1", *change.getUuid());
  EXPECT_EQ("zone", *change.getKey());
  EXPECT_EQ("eu", *change.getValue());
  EXPECT_EQ(MemberAttributeEvent::REMOVE, change.getOperationType());
}

TEST(MemberAttributeChangeTest, ADefaultRecordHoldsNoTexts) {
  // The three texts are null pointers here, not empty strings, so a reader has to test them before
  // use.
  impl::MemberAttributeChange change;
  EXPECT_EQ(nullptr, change.getUuid());
  EXPECT_EQ(nullptr, change.getKey());
  EXPECT_EQ(nullptr, change.getValue());
  // Shows only that a Bits object can be created and destroyed.
  std::unique_ptr<util::Bits> bits(new util::Bits());
}

}  // namespace
}  // namespace client
}  // namespace korvane
