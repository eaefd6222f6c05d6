// Entry listeners end to end: events with and without values, key-bound and predicate-bound registrations,
// map-wide events, removal, a listener that throws, and events the handler cannot resolve.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/query/SqlPredicate.h"
#include "member/codec/MemberCodecs.h"
#include "member/map/MapTestTypes.h"
#include "member/wire/Frame.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MapListenerTest = MapFixture;

// Registers recording listeners, changes the map, and compares the recorded calls, written as
// short texts, with the exact expected list. Events arrive apart from the map calls that cause
// them, so a test waits for a number of calls before it compares. Where an event must be shown not
// to arrive, a later change that does produce one serves as the marker. The last test bypasses the
// map operations and has the member send hand-made events on the connection of the client's own
// registration. The tests run once for each shape that allShapes() gives.
typedef EntryRecorder<int, std::string> Recorder;

TEST_P(MapListenerTest, EventsWithAndWithoutValues) {
  IMap<int, std::string> m = map<int, std::string>("events");
  Recorder withValues;
  Recorder withoutValues;
  m.addEntryListener(withValues, true);
  m.addEntryListener(withoutValues, false);
  m.put(1, "a");
  m.put(1, "b");
  m.remove(1);
  m.put(2, "x");
  m.evict(2);
  m.put(3, "t", 200);
  // Six events come from the calls so far and the seventh from the expiry of key 3. Without this
  // wait the clear below could remove key 3 first, and "expired" would be missing from the list.
  ASSERT_TRUE(withValues.awaitCalls(7)) << "the time to live ends in an event";
  m.put(4, "y");
  m.clear();
  m.put(5, "z");
  m.evictAll();
  ASSERT_TRUE(withValues.awaitCalls(11));
  ASSERT_TRUE(withoutValues.awaitCalls(11));
  // The clear and the evictAll each give one event for the whole map with a count instead of one
  // per key. Both counts are 1: keys 1, 2 and 3 are already gone when the clear finds key 4, and
  // key 5 is alone at the evictAll.
  EXPECT_EQ((std::vector<std::string>{"added 1=a old=-", "updated 1=b old=a", "removed 1=- old=b",
                                      "added 2=x old=-", "evicted 2=- old=x", "added 3=t old=-",
                                      "expired 3=- old=t", "added 4=y old=-", "cleared 1", "added 5=z old=-",
                                      "evictedAll 1"}),
            withValues.calls());
  // The same eleven events in the same order. The keys still arrive, while the value and the old
  // value are both left out.
  EXPECT_EQ((std::vector<std::string>{"added 1=- old=-", "updated 1=- old=-", "removed 1=- old=-",
                                      "added 2=- old=-", "evicted 2=- old=-", "added 3=- old=-",
                                      "expired 3=- old=-", "added 4=- old=-", "cleared 1", "added 5=- old=-",
                                      "evictedAll 1"}),
            withoutValues.calls());
  for (const Member& member : withValues.members()) {
    EXPECT_GT(member.getAddress().getPort(), 0) << "the sender is a member of the list";
  }
  for (const std::string& name : withValues.names()) EXPECT_EQ("events", name);
}

TEST_P(MapListenerTest, KeyBoundListenerSeesOnlyItsKey) {
  IMap<int, std::string> m = map<int, std::string>("keyEvents");
  Recorder recorder;
  m.addEntryListener(recorder, 7, true);
  // Ten puts, of which just the one for key 7 may be recorded; with the remove that makes the two
  // calls awaited next.
  for (int i = 0; i < 10; ++i) m.put(i, "v" + std::to_string(i));
  m.remove(7);
  ASSERT_TRUE(recorder.awaitCalls(2));
  m.put(7, "last");
  ASSERT_TRUE(recorder.awaitCalls(3));
  EXPECT_EQ((std::vector<std::string>{"added 7=v7 old=-", "removed 7=- old=v7", "added 7=last old=-"}),
            recorder.calls());
  const std::vector<testmember::JournalEntry> registrations = cluster().journal().ofType(0x011b);
  ASSERT_EQ(1u, registrations.size());
  // The owner is checked for the smart shapes alone; for the others the single registration frame
  // is all that is required.
  if (smart()) {
    EXPECT_TRUE(registrations[0].reachedOwner()) << "registered with the key's partition owner";
  }
}

TEST_P(MapListenerTest, PredicateBoundListenerSeesMatchingEntries) {
  IMap<int, int> m = map<int, int>("predicateEvents");
  EntryRecorder<int, int> recorder;
  m.addEntryListener(recorder, query::SqlPredicate("this > 10"), true);
  // The 5 here and the 6 below fail "this > 10" and must leave no trace. The other four changes
  // match, the remove through its old value 30. The put of key 3 comes last, so a wrongly sent
  // event for key 1 would be expected ahead of it in the list.
  m.put(1, 5);
  m.put(2, 20);
  m.put(2, 30);
  m.put(1, 6);
  m.remove(2);
  m.put(3, 40);
  ASSERT_TRUE(recorder.awaitCalls(4));
  EXPECT_EQ((std::vector<std::string>{"added 2=20 old=-", "updated 2=30 old=20", "removed 2=- old=30",
                                      "added 3=40 old=-"}),
            recorder.calls());
}

TEST_P(MapListenerTest, RemovalStopsEvents) {
  IMap<int, std::string> m = map<int, std::string>("removal");
  Recorder first;
  Recorder second;
  const std::string id = m.addEntryListener(first, true);
  m.put(1, "a");
  ASSERT_TRUE(first.awaitCalls(1));
  EXPECT_TRUE(m.removeEntryListener(id));
  EXPECT_FALSE(m.removeEntryListener(id)) << "removed once";
  EXPECT_FALSE(m.removeEntryListener("no-such-registration"));
  // The second listener is the marker: once it has seen the put of key 2, that event has been
  // delivered, so the first listener's count of 1 is not merely read too early.
  m.addEntryListener(second, true);
  m.put(2, "b");
  ASSERT_TRUE(second.awaitCalls(1));
  EXPECT_EQ(1u, first.calls().size());
}

TEST_P(MapListenerTest, TheHandlerOutlivesATemporaryFrontEnd) {
  Recorder recorder;
  // The map object is destroyed at the end of this statement, so the registration must itself keep
  // what it needs to decode later events and to name their map. The put then goes through a
  // separate object for the same map.
  map<int, std::string>("temporary").addEntryListener(recorder, true);
  IMap<int, std::string> other = map<int, std::string>("temporary");
  other.put(1, "a");
  ASSERT_TRUE(recorder.awaitCalls(1));
  EXPECT_EQ((std::vector<std::string>{"temporary"}), recorder.names());
}

// Throws from every other call.
class ThrowingListener : public Recorder {
 public:
  void entryAdded(const EntryEvent<int, std::string>& e) override {
    // Recorded before the throw, so that failing calls count in awaitCalls too.
    Recorder::entryAdded(e);
    // The counter is raised first, so calls 1 and 3 throw and calls 2 and 4 return normally.
    if (++count_ % 2 == 1) throw std::runtime_error("listener failed");
  }

 private:
  int count_ = 0;
};

TEST_P(MapListenerTest, AThrowingListenerKeepsItsRegistrationAndTheClientWorks) {
  IMap<int, std::string> m = map<int, std::string>("throwing");
  ThrowingListener listener;
  m.addEntryListener(listener, true);
  for (int i = 0; i < 4; ++i) m.put(i, "v");
  // Reaching four calls takes a listener that is still registered after its first and third calls
  // threw; the size call that follows shows that ordinary requests are still answered.
  ASSERT_TRUE(listener.awaitCalls(4));
  EXPECT_EQ(4, m.size());
}

// Reads its own map from inside entryAdded and records how that call ended.
class ReadingListener : public Recorder {
 public:
  // Keeps a reference, so the map must outlive the listener. The test declares the map first,
  // which destroys it last.
  explicit ReadingListener(IMap<int, std::string>& map) : map_(map) {}
  // Does not pass the event on to Recorder, so the test has to wait on outcomes() and not on
  // awaitCalls. An exception of another type than the one caught would leave the listener without
  // an outcome being stored.
  void entryAdded(const EntryEvent<int, std::string>& e) override {
    std::string outcome = "answered";
    try {
      map_.get(*e.getKey());
    } catch (const exception::IllegalStateException& x) {
      outcome = x.what();
    }
    // Taken after the map call has ended, so that outcomes() is not held up while a get is still
    // waiting.
    std::lock_guard<std::mutex> guard(mutex_);
    outcomes_.push_back(outcome);
  }
  // Returns a copy made under the lock, because the test polls while events may still be adding
  // outcomes.
  std::vector<std::string> outcomes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return outcomes_;
  }

 private:
  IMap<int, std::string>& map_;
  std::mutex mutex_;
  std::vector<std::string> outcomes_;
};

TEST_P(MapListenerTest, ABlockingCallFromAListenerFailsAtOnceWithoutBeingSent) {
  IMap<int, std::string> m = map<int, std::string>("reading");
  ReadingListener listener(m);
  m.addEntryListener(listener, true);
  // Run on a thread of their own so that a put held up by the listener shows as a time-out of the
  // wait below.
  std::future<void> puts = std::async(std::launch::async, [&] {
    m.put(1, "a");
    m.put(2, "b");
  });
  ASSERT_EQ(std::future_status::ready, puts.wait_for(kWaitLimit)) << "the puts stalled";
  puts.get();
  ASSERT_TRUE(eventually([&] { return listener.outcomes().size() >= 2; }));
  for (const std::string& outcome : listener.outcomes()) {
    EXPECT_NE(std::string::npos, outcome.find("kv.inListener")) << outcome;
  }
  // Must stay ahead of the get below: that one is made outside a listener, goes out to the member
  // and would be found in the journal.
  EXPECT_TRUE(cluster().journal().ofType(0x0102).empty()) << "a refused get went out";
  EXPECT_EQ("a", *m.get(1));
}

// The member-side connection and correlation id of the client's first whole-map registration.
testmember::JournalEntry registrationOf(testmember::TestCluster& cluster) {
  // EXPECT_FALSE does not end the function, so an empty result needs the default entry below to
  // avoid reading found[0].
  std::vector<testmember::JournalEntry> found = cluster.journal().ofType(0x011c);
  EXPECT_FALSE(found.empty());
  return found.empty() ? testmember::JournalEntry() : found[0];
}

void sendEvent(testmember::TestCluster& cluster, const testmember::JournalEntry& registration,
               const testmember::codec::EntryEvent& event) {
  // Reusing the registration's correlation id, on the connection it came from, is what ties the
  // crafted event to the listener's handler.
  testmember::Frame frame = testmember::Frame::of(event, registration.correlationId);
  frame.flags = testmember::kFlagWhole | testmember::kFlagEvent;
  EXPECT_TRUE(cluster.sendToConnection(registration.connectionId, frame));
}

TEST_P(MapListenerTest, UnknownSendersAndUnreadableEventsDoNotStopTheListener) {
  IMap<int, std::string> m = map<int, std::string>("crafted");
  Recorder recorder;
  m.addEntryListener(recorder, true);
  const testmember::JournalEntry registration = registrationOf(cluster());

  // Complete except for its sender, whose uuid belongs to no member; it must still reach the
  // listener.
  testmember::codec::EntryEvent unknownSender;
  unknownSender.key = testmember::intBlob(1);
  unknownSender.value = testmember::stringBlob("a");
  unknownSender.eventType = 1;
  unknownSender.uuid = "no-such-member";
  sendEvent(cluster(), registration, unknownSender);

  // Starts as a copy, so key 1 and the event type carry over. The uuid is then made a real one,
  // which leaves the value as the one thing wrong, and this event must be dropped.
  testmember::codec::EntryEvent unreadable = unknownSender;
  unreadable.uuid = cluster().uuid(registration.member);
  unreadable.value = testmember::blob(-99, testmember::Bytes(4, 0));
  sendEvent(cluster(), registration, unreadable);

  // Copied from the event before for its valid uuid and given a readable value, so that the
  // missing key is its one peculiarity. It is delivered, with "-" recorded as the key.
  testmember::codec::EntryEvent noKey = unreadable;
  noKey.key.reset();
  noKey.value = testmember::stringBlob("b");
  sendEvent(cluster(), registration, noKey);

  // A real event after the three crafted ones shows that the listener still works. Four events
  // were sent and three are expected, since the unreadable one is skipped.
  m.put(2, "c");
  ASSERT_TRUE(recorder.awaitCalls(3));
  EXPECT_EQ((std::vector<std::string>{"added 1=a old=-", "added -=b old=-", "added 2=c old=-"}),
            recorder.calls());
  const Member placeholder = recorder.members()[0];
  EXPECT_EQ("no-such-member", placeholder.getUuid());
  EXPECT_EQ(0, placeholder.getAddress().getPort());
}

INSTANTIATE_TEST_SUITE_P(Shapes, MapListenerTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
