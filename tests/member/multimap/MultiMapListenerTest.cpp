// MultiMap entry listeners end to end: whole-multimap and key-bound registrations, with and without values,
// map-wide clears, removal, and a listener that throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/multimap/MultiMapFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MultiMapListenerTest = MultiMapFixture;
typedef EntryRecorder<int, std::string> Recorder;

// Throws from every added entry, records the rest.
class ThrowingRecorder : public Recorder {
 public:
  // Records before it throws. In the other order awaitCalls would not count the event, and the
  // tests could not tell a delivered event from a lost one.
  void entryAdded(const EntryEvent<int, std::string>& e) override {
    Recorder::entryAdded(e);
    throw std::runtime_error("listener failure");
  }
};

// Two listeners watch the same changes, one with values and one without, so their records must
// agree in everything but the values.
TEST_P(MultiMapListenerTest, EventsWithAndWithoutValues) {
  MultiMap<int, std::string> m = multiMap<int, std::string>("events");
  Recorder withValues;
  Recorder withoutValues;
  m.addEntryListener(withValues, true);
  m.addEntryListener(withoutValues, false);
  m.put(1, "a");
  m.put(1, "b");
  m.put(1, "b");  // no change, no event
  m.remove(1, "a");
  // Removes whatever key 1 still holds. "a" has gone already, so this makes one event, for "b".
  m.remove(1);
  m.put(2, "x");
  m.clear();
  // Events arrive on their own time, so the test waits before comparing. Six are due: two adds,
  // two removals, the add of key 2 and the clear. The repeated put of "b" adds none.
  ASSERT_TRUE(withValues.awaitCalls(6));
  ASSERT_TRUE(withoutValues.awaitCalls(6));
  // A removed value is reported as the old value, with '-' in the place of the current one. The
  // clear is a single event without a key.
  EXPECT_EQ((std::vector<std::string>{"added 1=a old=-", "added 1=b old=-", "removed 1=- old=a",
                                      "removed 1=- old=b", "added 2=x old=-", "cleared 1"}),
            withValues.calls());
  EXPECT_EQ((std::vector<std::string>{"added 1=- old=-", "added 1=- old=-", "removed 1=- old=-",
                                      "removed 1=- old=-", "added 2=- old=-", "cleared 1"}),
            withoutValues.calls());
  for (const std::string& name : withValues.names()) EXPECT_EQ("events", name);
  for (const Member& member : withValues.members()) {
    EXPECT_GT(member.getAddress().getPort(), 0) << "the sender is a member of the list";
  }
  // Requests come back in order of arrival, so index 0 belongs to withValues and index 1 to
  // withoutValues.
  const std::vector<testmember::codec::MultiMapAddEntryListenerRequest> adds =
      recorded<testmember::codec::MultiMapAddEntryListenerRequest>();
  ASSERT_EQ(2u, adds.size());
  EXPECT_TRUE(adds[0].includeValue);
  EXPECT_FALSE(adds[1].includeValue);
  EXPECT_FALSE(adds[0].localOnly);
  EXPECT_FALSE(adds[1].localOnly);
}

// Ten keys are written but the listener is bound to key 7, so a single put out of the loop may
// reach it.
TEST_P(MultiMapListenerTest, KeyBoundListenerSeesOnlyItsKey) {
  MultiMap<int, std::string> m = multiMap<int, std::string>("keyEvents");
  Recorder recorder;
  m.addEntryListener(recorder, 7, true);
  for (int i = 0; i < 10; ++i) m.put(i, "v" + std::to_string(i));
  m.remove(7);
  ASSERT_TRUE(recorder.awaitCalls(2));
  m.put(7, "last");
  ASSERT_TRUE(recorder.awaitCalls(3));
  // The exact list also proves that none of the other nine keys came through.
  EXPECT_EQ((std::vector<std::string>{"added 7=v7 old=-", "removed 7=- old=v7", "added 7=last old=-"}),
            recorder.calls());
  const std::vector<testmember::JournalEntry> registrations = cluster().journal().ofType(0x020d);
  ASSERT_EQ(1u, registrations.size());
  // The partition in the frame must be the one the member computes from the key itself.
  EXPECT_EQ(registrations[0].computedPartitionId, registrations[0].framePartitionId);
  if (smart()) {
    EXPECT_TRUE(registrations[0].reachedOwner()) << "registered with the key's partition owner";
  }
}

// Covers the client's bookkeeping of ids as well as the end of delivery.
TEST_P(MultiMapListenerTest, RemovedRegistrationGetsNothingMore) {
  MultiMap<int, std::string> m = multiMap<int, std::string>("removal");
  Recorder removed;
  const std::string id = m.addEntryListener(removed, true);
  m.put(1, "a");
  ASSERT_TRUE(removed.awaitCalls(1));
  EXPECT_TRUE(m.removeEntryListener(id));
  EXPECT_FALSE(m.removeEntryListener(id)) << "the second removal of the same id";
  EXPECT_FALSE(m.removeEntryListener("never-returned"));
  // Of the three removals the first alone reaches the member. After it the client no longer knows
  // the id, and answers false without a request.
  EXPECT_EQ(1u, cluster().journal().ofType(0x020f).size()) << "unknown ids send nothing";

  Recorder later;
  m.addEntryListener(later, true);
  m.put(2, "b");
  // Once the later listener has seen the second put, that event has been delivered. Checking the
  // removed listener before this point could pass merely because the event was still on its way.
  ASSERT_TRUE(later.awaitCalls(1));
  EXPECT_EQ((std::vector<std::string>{"added 1=a old=-"}), removed.calls());
}

TEST_P(MultiMapListenerTest, ThrowingListenerKeepsItsRegistration) {
  MultiMap<int, std::string> m = multiMap<int, std::string>("throwing");
  ThrowingRecorder recorder;
  m.addEntryListener(recorder, true);
  m.put(1, "a");
  m.put(2, "b");
  m.remove(1, "a");
  // Both adds throw after being recorded. A third record, for the removal, shows that the
  // registration outlived two failures in a row.
  ASSERT_TRUE(recorder.awaitCalls(3));
  EXPECT_EQ((std::vector<std::string>{"added 1=a old=-", "added 2=b old=-", "removed 1=- old=a"}),
            recorder.calls());
  // One entry remains, 2=b.
  EXPECT_EQ(1, m.size()) << "the client still works";
}

INSTANTIATE_TEST_SUITE_P(Shapes, MultiMapListenerTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
