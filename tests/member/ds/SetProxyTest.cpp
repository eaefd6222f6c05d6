// The set proxy, its typed and raw-pointer front ends and item listeners, end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/ISet.h"
#include "korvane/client/ItemListener.h"
#include "korvane/client/adaptor/RawPointerSet.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Checks set operations through two front ends and the delivery of item events to listeners. Calls
// return once the member has answered, but events arrive separately, so the listener tests poll a
// recorder until the expected number is there before they compare contents. The recorder is
// written by the client's delivery and read by the test thread, and its mutex guards both the
// event list and the last member uuid.
const uint8_t kSetService = 0x06;

// Records the events it gets on "kv.inListener"; optionally throws from every call.
class RecordingListener : public ItemListener<std::string> {
 public:
  explicit RecordingListener(bool throwing = false) : throwing_(throwing) {}
  void itemAdded(const ItemEvent<std::string>& e) override { record("+", e); }
  void itemRemoved(const ItemEvent<std::string>& e) override { record("-", e); }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // Goes through events(), which takes the mutex; locking here as well would deadlock, as
  // std::mutex is not recursive.
  size_t count() { return events().size(); }
  std::string lastMemberUuid() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastUuid_;
  }

 private:
  void record(const std::string& sign, const ItemEvent<std::string>& e) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // An event reads as name, sign, item: adding "x" to "watched" gives "watched+x".
      events_.push_back(e.getName() + sign + e.getItem());
      lastUuid_ = e.getMember().getUuid();
    }
    // Thrown after the event is stored and the mutex released, so a throwing listener still counts
    // what it received.
    if (throwing_) throw std::runtime_error("listener failure");
  }
  const bool throwing_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::string lastUuid_;
};

class SetProxyTest : public DsFixture {};

TEST_P(SetProxyTest, OperationsFollowSetSemanticsAndGoToThePartitionOfTheName) {
  ISet<std::string> set("cities", ctx());
  EXPECT_EQ(0, set.size());
  EXPECT_TRUE(set.toArray().empty());
  EXPECT_TRUE(set.add("Tokyo"));
  EXPECT_FALSE(set.add("Tokyo"));
  // True as soon as one item is new. "Paris" given twice is stored once, which makes the size 3
  // with "Tokyo" and "London".
  EXPECT_TRUE(set.addAll({"Paris", "London", "Paris"}));
  EXPECT_FALSE(set.addAll({"Paris"}));
  EXPECT_EQ(3, set.size());
  EXPECT_TRUE(set.contains("London"));
  EXPECT_FALSE(set.contains("Rome"));
  EXPECT_TRUE(set.containsAll({"Tokyo", "Paris"}));
  EXPECT_FALSE(set.containsAll({"Tokyo", "Rome"}));
  // The order is that of first insertion; the refused second add of "Tokyo" does not move it.
  EXPECT_EQ((std::vector<std::string>{"Tokyo", "Paris", "London"}), set.toArray());
  EXPECT_TRUE(set.remove("Tokyo"));
  EXPECT_FALSE(set.remove("Tokyo"));
  EXPECT_TRUE(set.retainAll({"Paris"}));
  // retainAll has already dropped "London", so there is nothing left to remove and the answer is
  // false.
  EXPECT_FALSE(set.removeAll({"London"}));
  EXPECT_TRUE(set.removeAll({"Paris"}));
  set.add("New York");
  set.clear();
  EXPECT_EQ(0, set.size());

  // A second proxy of the name sees the same set; nothing is cached.
  ISet<std::string> again("cities", ctx());
  again.add("Rome");
  EXPECT_TRUE(set.contains("Rome"));
  // Twenty calls up to the size after clear, then one add through the second proxy and one
  // contains through the first. Calls that changed nothing count too.
  EXPECT_EQ(22u, expectRoutedByName(kSetService, "cities"));
}

TEST_P(SetProxyTest, RawPointerSetReturnsALazyArray) {
  ISet<std::string> set("raw", ctx());
  adaptor::RawPointerSet<std::string> raw(set);
  EXPECT_EQ(0u, raw.toArray()->size());
  EXPECT_TRUE(raw.add("a"));
  EXPECT_TRUE(raw.add("b"));
  EXPECT_FALSE(raw.add("a"));
  EXPECT_EQ(2, raw.size());
  std::unique_ptr<DataArray<std::string> > items = raw.toArray();
  ASSERT_EQ(2u, items->size());
  // Insertion order again: "a" is at 0, "b" at 1, and the repeated add of "a" left no third
  // element.
  EXPECT_EQ("b", *items->get(1));
  EXPECT_TRUE(raw.remove("a"));
  EXPECT_EQ(1, raw.size());
}

TEST_P(SetProxyTest, ItemListenersHearAddsAndRemovesUntilRemoved) {
  ISet<std::string> set("watched", ctx());
  RecordingListener withItems;
  RecordingListener withoutItems;
  std::string id = set.addItemListener(withItems, true);
  set.addItemListener(withoutItems, false);
  set.add("x");
  set.add("x");
  set.remove("x");
  set.addAll({"y", "z"});
  set.clear();
  // Six events: x added and removed, y and z added, then one removal for each of them from clear.
  // The second add of "x" changes nothing and raises none.
  ASSERT_TRUE(eventually([&] { return withItems.count() == 6 && withoutItems.count() == 6; }));
  EXPECT_EQ((std::vector<std::string>{"watched+x", "watched-x", "watched+y", "watched+z", "watched-y",
                                      "watched-z"}),
            withItems.events());
  // Registered with false, this listener is told the set's name and the kind of change, but not
  // the item.
  EXPECT_EQ("watched+", withoutItems.events()[0]);
  EXPECT_FALSE(withItems.lastMemberUuid().empty());

  EXPECT_TRUE(set.removeItemListener(id));
  EXPECT_FALSE(set.removeItemListener(id));
  set.add("after");
  // The listener still registered serves as the signal that the event for "after" went out; only
  // then does the unchanged count of the removed one mean something.
  ASSERT_TRUE(eventually([&] { return withoutItems.count() == 7; }));
  EXPECT_EQ(6u, withItems.count());
}

TEST_P(SetProxyTest, ListenerOfATemporaryFrontEndKeepsTheSetName) {
  RecordingListener listener;
  { ISet<std::string>("short-lived", ctx()).addItemListener(listener, true); }
  // The front end that registered the listener is gone by now, so the event's name cannot depend
  // on that object being alive.
  ISet<std::string> other("short-lived", ctx());
  other.add("still named");
  ASSERT_TRUE(eventually([&] { return listener.count() == 1; }));
  EXPECT_EQ("short-lived+still named", listener.events()[0]);
}

TEST_P(SetProxyTest, ThrowingListenerDoesNotStopTheEventsOrTheReplies) {
  ISet<std::string> set("throwing", ctx());
  RecordingListener throwing(true);
  set.addItemListener(throwing, true);
  for (int i = 0; i < 3; ++i) set.add("i" + std::to_string(i));
  ASSERT_TRUE(eventually([&] { return throwing.count() == 3; }));
  // All three events came although each call threw, and a request sent afterwards still gets its
  // reply.
  EXPECT_EQ(3, set.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, SetProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
