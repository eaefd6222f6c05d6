// ItemEventType and ItemEvent values.
#include <gtest/gtest.h>

#include <string>

#include "korvane/client/ItemEvent.h"
#include "korvane/client/ItemEventType.h"

namespace korvane {
namespace client {
namespace {

TEST(ItemEventTypeTest, KeepsRawValuesButAssignsOnlyKnownOnes) {
  EXPECT_EQ(1, static_cast<int>(ItemEventType(ItemEventType::ADDED)));
  // The constructor keeps a number that no enumerator has.
  EXPECT_EQ(7, static_cast<int>(ItemEventType(static_cast<ItemEventType::Type>(7))));
  ItemEventType t(ItemEventType::REMOVED);
  // Assignment is stricter than construction: 7 is unknown and ignored, so the value is still 2,
  // as set by REMOVED. The known codes 1 and 2 do replace it.
  t = 7;
  EXPECT_EQ(2, static_cast<int>(t));
  t = 1;
  EXPECT_EQ(1, static_cast<int>(t));
  t = 2;
  EXPECT_EQ(2, static_cast<int>(t));
}

TEST(ItemEventTypeTest, EventCopiesItsParts) {
  std::string name = "s";
  Member member(Address("127.0.0.1", 5701), "uuid-1", false, {});
  ItemEvent<std::string> event(name, member, ItemEventType::ADDED, "item");
  // The name is changed after the event was built. An event that only referred to the caller's
  // string would now report "changed".
  name = "changed";
  EXPECT_EQ("s", event.getName());
  EXPECT_EQ("uuid-1", event.getMember().getUuid());
  EXPECT_EQ(ItemEventType::ADDED, static_cast<int>(event.getEventType()));
  EXPECT_EQ("item", event.getItem());
}

}  // namespace
}  // namespace client
}  // namespace korvane
