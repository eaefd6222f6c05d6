// The set engine and its item events, driven by request frames.
#include <gtest/gtest.h>

#include "member/service/SetStore.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Checks set contents, bulk operations and item events through request frames sent to one started
// member. The helpers build requests for the set "s" from serialized blobs, and all() reads the
// contents back to check their order. Listener tests register on connections of their own, so that
// events do not mix with the answers client_ reads. Events are then matched to a registration by
// the correlation id that listen() returns.
class SetServiceTest : public ServiceFixture {
 protected:
  template <typename Request>
  Request item(const Bytes& value) {
    Request r = named<Request>("s");
    r.value = value;
    return r;
  }
  template <typename Request>
  Request items(const std::vector<Bytes>& values) {
    Request r = named<Request>("s");
    r.values = values;
    return r;
  }
  std::vector<Bytes> all() {
    return decode<codec::DataListResponse>(call(named<codec::SetGetAllRequest>("s"))).response;
  }
  // Registers an item listener on "s"; returns the correlation id its events carry.
  int64_t listen(RawClient& c, bool includeValue, std::string* id) {
    // In this method c is the client, hiding the blob member of the same name.
    codec::SetAddListenerRequest add = named<codec::SetAddListenerRequest>("s");
    add.includeValue = includeValue;
    *id = decode<codec::StringResponse>(call(add, &c)).response;
    // Read straight after the registration, since a further request on this client would change
    // its last correlation id.
    return c.lastCorrelationId();
  }

  const Bytes a = stringBlob("a");
  const Bytes b = stringBlob("b");
  const Bytes c = stringBlob("c");
};

TEST_F(SetServiceTest, ItemsAreDistinctByBytesAndKeepInsertionOrder) {
  EXPECT_TRUE(boolean(item<codec::SetAddRequest>(b)));
  EXPECT_TRUE(boolean(item<codec::SetAddRequest>(a)));
  // The repeated add is refused and does not move b, which is still first in the order checked
  // below.
  EXPECT_FALSE(boolean(item<codec::SetAddRequest>(b)));
  EXPECT_TRUE(boolean(item<codec::SetAddRequest>(intBlob(1))));
  EXPECT_EQ(integer(named<codec::SetSizeRequest>("s")), 3);
  EXPECT_EQ(all(), (std::vector<Bytes>{b, a, intBlob(1)}));
  EXPECT_TRUE(boolean(item<codec::SetContainsRequest>(a)));
  EXPECT_FALSE(boolean(item<codec::SetContainsRequest>(c)));
  EXPECT_TRUE(boolean(items<codec::SetContainsAllRequest>({a, b})));
  EXPECT_FALSE(boolean(items<codec::SetContainsAllRequest>({a, c})));
  EXPECT_TRUE(boolean(item<codec::SetRemoveRequest>(b)));
  EXPECT_FALSE(boolean(item<codec::SetRemoveRequest>(b)));
  EXPECT_EQ(integer(named<codec::SetSizeRequest>("other")), 0);
}

TEST_F(SetServiceTest, BulkOperationsAnswerWhetherTheSetChanged) {
  // One new item is enough for true, and the duplicate a inside the request is stored once.
  EXPECT_TRUE(boolean(items<codec::SetAddAllRequest>({a, b, a})));
  EXPECT_FALSE(boolean(items<codec::SetAddAllRequest>({a, b})));
  EXPECT_FALSE(boolean(items<codec::SetAddAllRequest>({})));
  // Everything in the set is in the retained list, so nothing is dropped and the answer is false.
  // Retaining just b then drops a and answers true.
  EXPECT_FALSE(boolean(items<codec::SetCompareAndRetainAllRequest>({a, b, c})));
  EXPECT_TRUE(boolean(items<codec::SetCompareAndRetainAllRequest>({b})));
  EXPECT_EQ(all(), std::vector<Bytes>{b});
  EXPECT_FALSE(boolean(items<codec::SetCompareAndRemoveAllRequest>({a})));
  // Items missing from the set are ignored: just b is present, and its removal alone makes the
  // answer true.
  EXPECT_TRUE(boolean(items<codec::SetCompareAndRemoveAllRequest>({a, b})));
  EXPECT_TRUE(all().empty());
  // Refills the set so that the clear has something to remove.
  boolean(items<codec::SetAddAllRequest>({a, b}));
  EXPECT_EQ(call(named<codec::SetClearRequest>("s")).type, codec::VoidResponse::kType);
  EXPECT_TRUE(boolean(named<codec::SetIsEmptyRequest>("s")));
}

TEST_F(SetServiceTest, ListenersGetOneEventPerItemWithTheItemOnlyWhenAsked) {
  auto withValues = connect(0, false);
  auto withoutValues = connect(0, false);
  std::string id1, id2;
  // The two registrations differ only in includeValue, so the same changes can be compared with
  // and without the item.
  int64_t corr1 = listen(*withValues, true, &id1);
  int64_t corr2 = listen(*withoutValues, false, &id2);
  EXPECT_NE(id1, id2);

  boolean(items<codec::SetAddAllRequest>({a, b}));
  call(named<codec::SetClearRequest>("s"));
  // Adding two items fires two events in request order, and the clear fires one removal per item
  // in insertion order. At index 2, for example, the event is the removal of a.
  const int32_t expected[] = {kItemAdded, kItemAdded, kItemRemoved, kItemRemoved};
  const Bytes* expectedItems[] = {&a, &b, &a, &b};
  for (int i = 0; i < 4; ++i) {
    std::optional<Frame> e1 = withValues->read();
    std::optional<Frame> e2 = withoutValues->read();
    ASSERT_TRUE(e1 && e2);
    EXPECT_EQ(e1->flags, kFlagWhole | kFlagEvent);
    EXPECT_EQ(e1->correlationId, corr1);
    EXPECT_EQ(e2->correlationId, corr2);
    codec::ItemEvent v1 = decode<codec::ItemEvent>(*e1);
    codec::ItemEvent v2 = decode<codec::ItemEvent>(*e2);
    EXPECT_EQ(v1.eventType, expected[i]);
    EXPECT_EQ(v2.eventType, expected[i]);
    // Asserted before the dereference below, which needs an item to be present.
    ASSERT_TRUE(v1.item);
    EXPECT_EQ(*v1.item, *expectedItems[i]);
    EXPECT_FALSE(v2.item);
    EXPECT_EQ(v1.uuid, cluster_->uuid(0));
  }

  // An unchanged set fires nothing; a removed registration gets nothing more.
  codec::SetRemoveListenerRequest remove = named<codec::SetRemoveListenerRequest>("s");
  remove.registrationId = id1;
  EXPECT_TRUE(boolean(remove));
  EXPECT_FALSE(boolean(remove));
  // Removing an absent item changes nothing. Had it fired an event, the remaining listener would
  // read that removal before the addition it expects.
  boolean(item<codec::SetRemoveRequest>(c));
  boolean(item<codec::SetAddRequest>(c));
  EXPECT_FALSE(withValues->read(kShortWait));
  std::optional<Frame> added = withoutValues->read();
  ASSERT_TRUE(added);
  EXPECT_EQ(decode<codec::ItemEvent>(*added).eventType, kItemAdded);
  // The second listener is the one registration left.
  EXPECT_EQ(cluster_->sets().listeners().list("s").size(), 1u);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
