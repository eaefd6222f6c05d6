// The list engine: order, duplicates, index operations and their range errors, item events.
#include <gtest/gtest.h>

#include "member/service/ListService.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Sends list requests to a member and checks the replies, the resulting content and the item
// events against a list that keeps order and duplicates. The small builders of the fixture fill in
// the list name "l" and one other part of a request, so a request that needs both an index and an
// item is built with one builder and completed by hand. The expected values depend on the steps
// before them, since the tests go on changing one and the same list. This constant is the error
// code that the range checks expect.
constexpr int32_t kIndexOutOfBounds = 31;

class ListServiceTest : public ServiceFixture {
 protected:
  template <typename Request>
  Request item(const Bytes& value) {
    Request r = named<Request>("l");
    r.item = value;
    return r;
  }
  template <typename Request>
  Request at(int32_t index) {
    Request r = named<Request>("l");
    r.index = index;
    return r;
  }
  template <typename Request>
  Request items(const std::vector<Bytes>& values) {
    Request r = named<Request>("l");
    r.items = values;
    return r;
  }
  // The range is half open: from is included and to is not, so sub(1, 3) on {a, c, b, a} gives {c,
  // b}.
  codec::ListSubRequest sub(int32_t from, int32_t to) {
    codec::ListSubRequest r = named<codec::ListSubRequest>("l");
    r.fromIndex = from;
    r.toIndex = to;
    return r;
  }
  std::optional<Bytes> itemOf(const Frame& f) { return decode<codec::NullableDataResponse>(f).response; }
  std::vector<Bytes> listOf(const Frame& f) { return decode<codec::DataListResponse>(f).response; }
  // Reads the whole list back through a request, so the content is checked as a client would see
  // it.
  std::vector<Bytes> all() { return listOf(call(named<codec::ListGetAllRequest>("l"))); }

  const Bytes a = stringBlob("a");
  const Bytes b = stringBlob("b");
  const Bytes c = stringBlob("c");
};

TEST_F(ListServiceTest, IndexOperationsKeepOrderAndDuplicates) {
  EXPECT_TRUE(boolean(named<codec::ListIsEmptyRequest>("l")));
  EXPECT_TRUE(boolean(item<codec::ListAddRequest>(a)));
  EXPECT_TRUE(boolean(item<codec::ListAddRequest>(b)));
  EXPECT_TRUE(boolean(item<codec::ListAddRequest>(a)));
  // Inserting at 1 moves the later items up: {a, b, a} becomes {a, c, b, a}. The lookups that
  // follow count on these positions, such as a at 0 and at 3.
  codec::ListAddWithIndexRequest insert = at<codec::ListAddWithIndexRequest>(1);
  insert.item = c;
  EXPECT_EQ(call(insert).type, codec::VoidResponse::kType);
  EXPECT_EQ(all(), (std::vector<Bytes>{a, c, b, a}));
  EXPECT_EQ(integer(named<codec::ListSizeRequest>("l")), 4);
  EXPECT_EQ(itemOf(call(at<codec::ListGetRequest>(2))), b);
  EXPECT_EQ(integer(item<codec::ListIndexOfRequest>(a)), 0);
  EXPECT_EQ(integer(item<codec::ListLastIndexOfRequest>(a)), 3);
  EXPECT_EQ(integer(item<codec::ListIndexOfRequest>(stringBlob("z"))), -1);
  EXPECT_EQ(listOf(call(sub(1, 3))), (std::vector<Bytes>{c, b}));
  // A range that starts and ends at the size, here 4, is legal and empty. It is not an index
  // error.
  EXPECT_TRUE(listOf(call(sub(4, 4))).empty());
  EXPECT_EQ(listOf(call(at<codec::ListListIteratorRequest>(2))), (std::vector<Bytes>{b, a}));
  EXPECT_EQ(listOf(call(named<codec::ListIteratorRequest>("l"))), all());

  // Set and remove by index return the item they displace: {a, c, b, a} becomes {b, c, b, a} and
  // returns a, then {b, b, a} and returns c.
  codec::ListSetRequest set = at<codec::ListSetRequest>(0);
  set.item = b;
  EXPECT_EQ(itemOf(call(set)), a);
  EXPECT_EQ(itemOf(call(at<codec::ListRemoveWithIndexRequest>(1))), c);
  // Removing by value takes out one occurrence only, so {b, b, a} becomes {b, a}.
  EXPECT_TRUE(boolean(item<codec::ListRemoveRequest>(b)));
  EXPECT_EQ(all(), (std::vector<Bytes>{b, a}));
  EXPECT_TRUE(boolean(item<codec::ListContainsRequest>(a)));
  // c was removed above. One missing item is enough to make the answer false, although a is still
  // there.
  EXPECT_FALSE(boolean(items<codec::ListContainsAllRequest>({a, c})));
}

// The list holds one item, so 0 is the only index that can be read. The requests go past the end,
// below zero, or, with sub(1, 0), turn the range round. The final check shows that the refused
// changes left no trace.
TEST_F(ListServiceTest, AnIndexOutOfRangeIsErrorThirtyOneAndChangesNothing) {
  boolean(item<codec::ListAddRequest>(a));
  codec::ListAddWithIndexRequest insert = at<codec::ListAddWithIndexRequest>(2);
  insert.item = b;
  codec::ListSetRequest set = at<codec::ListSetRequest>(1);
  set.item = b;
  codec::ListAddAllWithIndexRequest addAll = items<codec::ListAddAllWithIndexRequest>({b});
  addAll.index = -1;
  EXPECT_EQ(errorCode(at<codec::ListGetRequest>(1)), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(at<codec::ListGetRequest>(-1)), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(insert), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(set), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(addAll), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(at<codec::ListRemoveWithIndexRequest>(1)), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(sub(0, 2)), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(sub(1, 0)), kIndexOutOfBounds);
  EXPECT_EQ(errorCode(at<codec::ListListIteratorRequest>(2)), kIndexOutOfBounds);
  EXPECT_EQ(all(), std::vector<Bytes>{a});
}

TEST_F(ListServiceTest, BulkChangesFireOneEventPerItem) {
  // The listener has a connection of its own, so its events do not mix with the replies to the
  // changes, which go over the fixture's connection.
  auto listener = connect(0, false);
  codec::ListAddListenerRequest add = named<codec::ListAddListenerRequest>("l");
  add.includeValue = true;
  std::string id = decode<codec::StringResponse>(call(add, listener.get())).response;

  EXPECT_TRUE(boolean(items<codec::ListAddAllRequest>({a, c})));
  // Adding nothing changes nothing, so the answer is false and no event is expected for it.
  EXPECT_FALSE(boolean(items<codec::ListAddAllRequest>({})));
  codec::ListAddAllWithIndexRequest insert = items<codec::ListAddAllWithIndexRequest>({b, b});
  insert.index = 1;
  EXPECT_TRUE(boolean(insert));
  EXPECT_EQ(all(), (std::vector<Bytes>{a, b, b, c}));
  EXPECT_TRUE(boolean(items<codec::ListCompareAndRemoveAllRequest>({b})));
  // The list is {a, c} at this point, so retaining a and c removes nothing and gives false.
  // Retaining only c then removes a and gives true.
  EXPECT_FALSE(boolean(items<codec::ListCompareAndRetainAllRequest>({a, c})));
  EXPECT_TRUE(boolean(items<codec::ListCompareAndRetainAllRequest>({c})));
  codec::ListSetRequest set = at<codec::ListSetRequest>(0);
  set.item = a;
  itemOf(call(set));
  call(named<codec::ListClearRequest>("l"));

  struct Expected {
    int32_t type;
    const Bytes* item;
  };
  // Replacing an item by set fires two events, the removal of the old item and then the addition
  // of the new one: c goes and a comes. The last removal is from the clear. Bulk changes fire one
  // event for each occurrence, so b is added twice and removed twice.
  const Expected expected[] = {{kItemAdded, &a},   {kItemAdded, &c},   {kItemAdded, &b},   {kItemAdded, &b},
                               {kItemRemoved, &b}, {kItemRemoved, &b}, {kItemRemoved, &a}, {kItemRemoved, &c},
                               {kItemAdded, &a},   {kItemRemoved, &a}};
  for (const Expected& x : expected) {
    std::optional<Frame> e = listener->read();
    ASSERT_TRUE(e);
    codec::ItemEvent v = decode<codec::ItemEvent>(*e);
    EXPECT_EQ(v.eventType, x.type);
    EXPECT_EQ(v.item, *x.item);
  }
  // The removal is sent over another connection than the registration; the registration id alone
  // identifies the listener. The add that follows must then stay silent.
  codec::ListRemoveListenerRequest remove = named<codec::ListRemoveListenerRequest>("l");
  remove.registrationId = id;
  EXPECT_TRUE(boolean(remove));
  boolean(item<codec::ListAddRequest>(a));
  EXPECT_FALSE(listener->read(kShortWait));

  // Destroying the proxy drops the content too: the list held one item and now reports size 0.
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "l";
  destroy.serviceName = "kv:impl:listService";
  call(destroy);
  EXPECT_EQ(integer(named<codec::ListSizeRequest>("l")), 0);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
