// The list proxy, its typed and raw-pointer front ends and item listeners, end to end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/IList.h"
#include "korvane/client/adaptor/RawPointerList.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/ql/QlFixture.h"
#include "member/server/Script.h"
#include "member/service/ListService.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace mc = testmember::codec;
// Runs list operations through the typed and raw-pointer front ends and checks results, recorded
// requests and listener events. State is kept on the members under the list's name, so several
// front ends of one name work on the same data, even with different element types. The constant is
// the high byte of the list request types; expectRoutedByName compares it with the type shifted
// right by eight to pick the list requests out of the journal.
const uint8_t kListService = 0x05;

class ListProxyTest : public QlFixture {};

TEST_P(ListProxyTest, IndexOperationsKeepOrderAndGoToThePartitionOfTheName) {
  IList<std::string> list("letters", ctx());
  EXPECT_EQ(0, list.size());
  EXPECT_TRUE(list.toArray().empty());
  EXPECT_TRUE(list.add("a"));
  EXPECT_TRUE(list.add("c"));
  // Inserts before the element now at index 1: "a", "c" becomes "a", "b", "c".
  list.add(1, "b");
  EXPECT_TRUE(list.addAll({"d", "a"}));
  EXPECT_TRUE(list.addAll(0, std::vector<std::string>{"z"}));
  // "d", "a" went to the end and "z" to the front, which moved the other elements up by one.
  EXPECT_EQ((std::vector<std::string>{"z", "a", "b", "c", "d", "a"}), list.toArray());
  EXPECT_EQ(6, list.size());
  EXPECT_EQ("b", *list.get(2));
  // With two equal elements, the search from the front finds index 1 and the one from the back
  // finds index 5.
  EXPECT_EQ(1, list.indexOf("a"));
  EXPECT_EQ(5, list.lastIndexOf("a"));
  EXPECT_EQ(-1, list.indexOf("q"));
  EXPECT_TRUE(list.contains("d"));
  EXPECT_TRUE(list.containsAll({"z", "c"}));
  EXPECT_FALSE(list.containsAll({"z", "q"}));
  // The end index is exclusive: 1 to 3 covers the elements at 1 and 2.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), list.subList(1, 3));
  // set returns the element it replaced.
  EXPECT_EQ("z", *list.set(0, "y"));
  // Only the first "a" goes; the one at the end stays, as the next comparison shows.
  EXPECT_TRUE(list.remove("a"));
  EXPECT_EQ((std::vector<std::string>{"y", "b", "c", "d", "a"}), list.toArray());
  EXPECT_TRUE(list.removeAll({"b", "d"}));
  // The result tells whether the list changed. Keeping "y", "c" and "a" drops nothing, while
  // keeping only "a" drops two elements.
  EXPECT_FALSE(list.retainAll({"y", "c", "a"}));
  EXPECT_TRUE(list.retainAll({"a"}));

  // The untyped operations stay available on the typed front end.
  std::unique_ptr<serialization::pimpl::Data> removed = list.removeData(0);
  ASSERT_TRUE(removed);
  // The serialized form taken out above goes back in as it is, which leaves the list with its
  // single "a".
  EXPECT_TRUE(list.add(*removed));
  EXPECT_EQ(1u, list.subListData(0, 1).size());
  std::unique_ptr<serialization::pimpl::Data> got = list.getData(0);
  ASSERT_TRUE(got);
  EXPECT_EQ(0, list.indexOf(*got));
  list.clear();
  EXPECT_EQ(0, list.size());

  // Two front ends of one name address one list through one partition.
  IList<std::string> again("letters", ctx());
  again.add("x");
  // The first front end had cleared the list, so the only element is the one added through the
  // second.
  EXPECT_EQ(std::vector<std::string>{"x"}, list.toArray());
  // The lower bound matters because the routing check passes trivially when no request matches the
  // name.
  EXPECT_GT(expectRoutedByName(kListService, "letters"), 25u);
}

TEST_P(ListProxyTest, IndexesReachTheWireUnchangedAndTheMembersRangeErrorReachesTheCaller) {
  IList<int> list("numbers", ctx());
  list.addAll({10, 20, 30});
  adaptor::RawPointerList<int> raw(list);
  std::unique_ptr<DataArray<int> > slice = raw.subList(0, 2);
  ASSERT_EQ(2u, slice->size());
  EXPECT_EQ(10, *slice->get(0));
  EXPECT_EQ(20, *slice->get(1));
  // back() is the latest request of that type, so it must be read before another subList call is
  // made.
  mc::ListSubRequest sub = decoded<mc::ListSubRequest>(requests(mc::ListSubRequest::kType).back());
  EXPECT_EQ(0, sub.fromIndex);
  EXPECT_EQ(2, sub.toIndex);

  // The list holds three elements, so 0 to 2 are the valid indexes for reading.
  EXPECT_THROW(list.get(3), exception::IndexOutOfBoundsException);
  EXPECT_THROW(list.get(-1), exception::IndexOutOfBoundsException);
  EXPECT_THROW(list.add(5, 1), exception::IndexOutOfBoundsException);
  EXPECT_THROW(list.subList(2, 1), exception::IndexOutOfBoundsException);
  EXPECT_THROW(list.removeData(3), exception::IndexOutOfBoundsException);
  // The last get used -1, and the member received that very value, so the client neither refused
  // nor adjusted it.
  EXPECT_EQ(-1, decoded<mc::ListGetRequest>(requests(mc::ListGetRequest::kType).back()).index);
  // None of the refused calls may have changed the list.
  EXPECT_EQ((std::vector<int>{10, 20, 30}), list.toArray());
}

TEST_P(ListProxyTest, RawPointerListReadsLazilyAndGivesNoObjectForNoItem) {
  IList<std::string> list("raw", ctx());
  adaptor::RawPointerList<std::string> raw(list);
  EXPECT_EQ(0, raw.size());
  EXPECT_EQ(0u, raw.toArray()->size());
  EXPECT_TRUE(raw.add("text"));
  // An int among the texts: nothing fails before that element is read.
  IList<int>("raw", ctx()).add(5);
  std::unique_ptr<DataArray<std::string> > all = raw.toArray();
  ASSERT_EQ(2u, all->size());
  EXPECT_EQ("text", *all->get(0));
  // The array converts an element only when it is asked for, so fetching it and reading index 0
  // succeeded. The single get in the next line converts its item at once and fails right there.
  EXPECT_THROW(all->get(1), exception::ClassCastException);
  EXPECT_THROW(raw.get(1), exception::ClassCastException);
  std::unique_ptr<std::string> first = raw.get(0);
  ASSERT_TRUE(first);
  EXPECT_EQ("text", *first);

  // A reply without an item: an empty pointer, nothing deserialized.
  cluster().script().onRequest(mc::ListGetRequest::kType,
                               [](testmember::RequestContext& c) { c.reply(mc::NullableDataResponse()); });
  // Index 1 still holds the int that failed to convert a moment ago. No exception comes now,
  // because the scripted reply carries no item to convert.
  EXPECT_FALSE(raw.get(1));
  EXPECT_FALSE(list.get(1));
  // Takes the scripted answer away, so later get requests are no longer answered by it.
  cluster().script().clearRequest(mc::ListGetRequest::kType);
  raw.clear();
  EXPECT_EQ(0, raw.size());
}

TEST_P(ListProxyTest, ItemListenersFollowAddsRemovesAndSets) {
  RecordingItemListener listener;
  IList<std::string> list("watched", ctx());
  std::string id = list.addItemListener(listener, true);
  list.add("a");
  list.add(0, "b");
  list.set(1, "c");
  list.removeData(0);
  list.clear();
  // The set reports the old item as removed and then the new one as added. The list goes from "a"
  // to "b", "a", then "b", "c"; removing index 0 gives "watched-b" and the clear gives
  // "watched-c".
  const std::vector<std::string> expected{"watched+a", "watched+b", "watched-a",
                                          "watched+c", "watched-b", "watched-c"};
  // Events arrive on another thread, so the count is awaited before the order is compared.
  ASSERT_TRUE(eventually([&] { return listener.count() >= expected.size(); }));
  EXPECT_EQ(expected, listener.events());
  EXPECT_TRUE(list.removeItemListener(id));
  // Taken after the successful removal: the two attempts below use ids that are not registered,
  // and must fail without sending a request.
  const size_t removes = requests(mc::ListRemoveListenerRequest::kType).size();
  EXPECT_FALSE(list.removeItemListener(id));
  EXPECT_FALSE(list.removeItemListener("never-registered"));
  EXPECT_EQ(removes, requests(mc::ListRemoveListenerRequest::kType).size());
  list.add("d");
  list.destroy();
  EXPECT_EQ(0, cluster().lists().size("watched"));
  // Neither the later add nor the destroy may reach the listener that was removed.
  EXPECT_EQ(expected.size(), listener.count());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListProxyTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
