// EntryEvent, MapEvent and EntryEventType: ownership, accessors and the text forms.
#include "korvane/client/EntryEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "korvane/client/MapEvent.h"

namespace korvane {
namespace client {
namespace {

// Returns a new Member on each call, so the events of different tests share none. Address and port
// reappear in the expected texts.
Member memberAt5701() { return Member(Address("127.0.0.1", 5701)); }

// Makes an owned string, the form in which the event takes its key and values. A missing part is
// passed as nullptr instead.
std::unique_ptr<std::string> text(const char* s) { return std::unique_ptr<std::string>(new std::string(s)); }

TEST(EntryEventTest, AddedWithValuePrintsKeyAndValue) {
  // After the key come the value, the old value and the merging value. Parts given as nullptr are
  // left out of the text, label included.
  EntryEvent<std::string, std::string> event("map", memberAt5701(), EntryEventType::ADDED, text("1"),
                                             text("Tokyo"), nullptr, nullptr);
  std::ostringstream out;
  out << event;
  EXPECT_EQ(
      "EntryEvent{entryEventType=1, member=Member[Address[127.0.0.1:5701]], name='map', key=1, value=Tokyo",
      out.str());
}

TEST(EntryEventTest, WithoutValuesPrintsUpToTheKey) {
  EntryEvent<std::string, std::string> event("map", memberAt5701(), EntryEventType::ADDED, text("1"), nullptr,
                                             nullptr, nullptr);
  std::ostringstream out;
  out << event;
  EXPECT_EQ("EntryEvent{entryEventType=1, member=Member[Address[127.0.0.1:5701]], name='map', key=1",
            out.str());
}

TEST(EntryEventTest, UpdatedPrintsValueBeforeOldValue) {
  // The three values have different texts, so the output shows which argument ended up under which
  // label: value, oldValue, then mergingValue.
  EntryEvent<std::string, std::string> event("m", memberAt5701(), EntryEventType::UPDATED, text("k"),
                                             text("new"), text("old"), text("merge"));
  std::ostringstream out;
  out << event;
  EXPECT_EQ(
      "EntryEvent{entryEventType=4, member=Member[Address[127.0.0.1:5701]], name='m', key=k, value=new, "
      "oldValue=old, mergingValue=merge",
      out.str());
}

TEST(EntryEventTest, AbsentKeyPrintsNull) {
  // A missing key is printed as NULL, whereas a missing value is skipped. The old value is still
  // printed, although no new value stands before it.
  EntryEvent<std::string, std::string> event("m", memberAt5701(), EntryEventType::REMOVED, nullptr, nullptr,
                                             text("old"), nullptr);
  std::ostringstream out;
  out << event;
  EXPECT_EQ(
      "EntryEvent{entryEventType=2, member=Member[Address[127.0.0.1:5701]], name='m', key=NULL, oldValue=old",
      out.str());
}

TEST(EntryEventTest, TakesTheObjectsOverAndLendsThem) {
  std::unique_ptr<int> key(new int(5));
  // The address is kept before the move, because key is empty afterwards. It proves that the event
  // holds the very same object and not a copy.
  int* raw = key.get();
  EntryEvent<int, int> event("m", memberAt5701(), EntryEventType::EVICTED, std::move(key), nullptr, nullptr,
                             nullptr);
  EXPECT_EQ(nullptr, key);
  // The getter lends a plain pointer. The event remains the owner, so the pointer must not be
  // deleted or used after the event is gone.
  EXPECT_EQ(raw, event.getKey());
  EXPECT_EQ(nullptr, event.getValue());
  EXPECT_EQ(nullptr, event.getOldValue());
  EXPECT_EQ(nullptr, event.getMergingValue());
  EXPECT_EQ(EntryEventType::EVICTED, static_cast<int>(event.getEventType()));
  EXPECT_EQ("m", event.getName());
  EXPECT_EQ(5701, event.getMember().getAddress().getPort());
}

TEST(EntryEventTest, MapEventPrintsTheCount) {
  // The map-wide event prints under the name EntryEvent as well and has a count in place of key
  // and values.
  MapEvent event(memberAt5701(), EntryEventType::CLEAR_ALL, "map", 3);
  const std::string expected =
      "EntryEvent{entryEventType=32, member=Member[Address[127.0.0.1:5701]], name='map', "
      "numberOfEntriesAffected=3";
  std::ostringstream viaFree;
  viaFree << event;
  EXPECT_EQ(expected, viaFree.str());
  std::ostringstream viaMember;
  // This form, with the event on the left, calls the operator that is a member of MapEvent. It
  // must give the same text as the free operator used above.
  event << viaMember;
  EXPECT_EQ(expected, viaMember.str());
  EXPECT_EQ(3, event.getNumberOfEntriesAffected());
  EXPECT_EQ("map", event.getName());
  EXPECT_EQ(EntryEventType::CLEAR_ALL, static_cast<int>(event.getEventType()));
}

TEST(EntryEventTest, MapEventMemberIsACopy) {
  MapEvent event(memberAt5701(), EntryEventType::EVICT_ALL, "map", 0);
  Member copy = event.getMember();
  // The attribute is set on the copy. If getMember() and the copy shared their attributes, the
  // lookup on the event would find "a".
  copy.setAttribute("a", "b");
  EXPECT_FALSE(event.getMember().lookupAttribute("a"));
}

TEST(EntryEventTest, EventTypeHoldsAnyCode) {
  EntryEventType type;
  // Without an argument the type starts at 0.
  EXPECT_EQ(0, static_cast<int>(type));
  // Assignment stores an unknown code as it is, unlike ItemEventType, which ignores it.
  type = 1000;
  EXPECT_EQ(1000, static_cast<int>(type));
  EntryEventType expired(EntryEventType::EXPIRED);
  EXPECT_EQ(128, static_cast<int>(expired));
}

}  // namespace
}  // namespace client
}  // namespace korvane
