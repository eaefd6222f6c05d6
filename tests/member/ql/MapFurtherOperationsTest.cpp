// The typed map operations the console uses (keySet, get, remove, replace, putIfAbsent), checked on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvane/client/IMap.h"
#include "member/ql/QlFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace mc = testmember::codec;

// Checks what the map operations return for absent and present keys, then reads the journal to see
// which fields the requests carried. An empty pointer stands for no previous value, so a
// putIfAbsent that stores something returns nothing, and one that is refused returns the value
// already there.
class MapFurtherOperationsTest : public QlFixture {};

TEST_P(MapFurtherOperationsTest, AbsentKeysGiveEmptyResultsAndPutIfAbsentSendsTtlMinusOne) {
  IMap<std::string, std::string> map("console", ctx());
  EXPECT_TRUE(map.keySet().empty());
  EXPECT_FALSE(map.get("k"));
  EXPECT_FALSE(map.remove("k"));
  EXPECT_FALSE(map.replace("k", "v"));
  EXPECT_FALSE(map.get("k")) << "replace of an absent key stores nothing";
  EXPECT_FALSE(map.putIfAbsent("k", "v1"));
  boost::shared_ptr<std::string> present = map.putIfAbsent("k", "v2");
  ASSERT_TRUE(present);
  EXPECT_EQ("v1", *present);
  // The returned value is "v1", which also shows that the refused "v2" was never stored.
  boost::shared_ptr<std::string> previous = map.replace("k", "v3");
  ASSERT_TRUE(previous);
  EXPECT_EQ("v1", *previous);
  map.putIfAbsent("j", "w");
  std::vector<std::string> keys = map.keySet();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ((std::vector<std::string>{"j", "k"}), keys);
  boost::shared_ptr<std::string> removed = map.remove("k");
  ASSERT_TRUE(removed);
  EXPECT_EQ("v3", *removed);

  std::vector<testmember::JournalEntry> puts = requests(mc::MapPutIfAbsentRequest::kType);
  // Three calls were made, and the refused one counts too: the decision is taken on the member, so
  // its request is sent like the others.
  ASSERT_EQ(3u, puts.size());
  for (const testmember::JournalEntry& e : puts) {
    mc::MapPutIfAbsentRequest r = decoded<mc::MapPutIfAbsentRequest>(e);
    EXPECT_EQ(-1, r.ttl);
  }
  std::vector<testmember::JournalEntry> replaces = requests(mc::MapReplaceRequest::kType);
  ASSERT_EQ(2u, replaces.size());
  // Index 1 is the replace that succeeded; index 0 belongs to the attempt on the absent key.
  mc::MapReplaceRequest r = decoded<mc::MapReplaceRequest>(replaces[1]);
  EXPECT_EQ(testmember::stringBlob("k"), r.key);
  EXPECT_EQ(testmember::stringBlob("v3"), r.value);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MapFurtherOperationsTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
