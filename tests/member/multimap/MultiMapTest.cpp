// MultiMap values end to end: several values per key, the collections, removal, and where each request goes
// with which thread id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/multimap/MultiMapFixture.h"
#include "member/server/Script.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MultiMapTest = MultiMapFixture;
namespace codec = testmember::codec;

// Drives multimaps made by the fixture's multiMap() against a test cluster, then checks the
// returned values and the requests the cluster wrote to its journal. The routing tests compare
// exact journal counts per request type, so a call added to or dropped from them changes the
// expected numbers. One test replaces the member's reply with a script to bring in a null element.
// Each test runs once for every shape in allShapes(). sorted() works on its own copy and gives
// keys, values and entries a fixed order before they are compared.
template <typename T>
std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_P(MultiMapTest, KeysHoldSeveralValues) {
  MultiMap<std::string, std::string> m = multiMap<std::string, std::string>("cities");
  EXPECT_TRUE(m.put("1", "Tokyo"));
  EXPECT_TRUE(m.put("1", "Istanbul"));
  EXPECT_FALSE(m.put("1", "Tokyo")) << "the member keeps a value once per key";
  EXPECT_TRUE(m.put("2", "Paris"));

  // Compared without sorting, so the values of one key must come back in the order they were put,
  // and the refused second "Tokyo" must not appear.
  EXPECT_EQ((std::vector<std::string>{"Tokyo", "Istanbul"}), m.get("1"));
  EXPECT_TRUE(m.get("3").empty());
  EXPECT_EQ(2, m.valueCount("1"));
  EXPECT_EQ(0, m.valueCount("3"));
  // The size counts entries, not keys: two values under "1" and one under "2" give 3.
  EXPECT_EQ(3, m.size());
  EXPECT_TRUE(m.containsKey("2"));
  EXPECT_FALSE(m.containsKey("3"));
  EXPECT_TRUE(m.containsValue("Paris"));
  EXPECT_FALSE(m.containsValue("Rome"));
  EXPECT_TRUE(m.containsEntry("1", "Istanbul"));
  EXPECT_FALSE(m.containsEntry("2", "Istanbul"));

  // The collections promise no order here, hence the sorting; "1" appears once although it holds
  // two values.
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), sorted(m.keySet()));
  EXPECT_EQ((std::vector<std::string>{"Istanbul", "Paris", "Tokyo"}), sorted(m.values()));
  EXPECT_EQ(
      (std::vector<std::pair<std::string, std::string> >{{"1", "Istanbul"}, {"1", "Tokyo"}, {"2", "Paris"}}),
      sorted(m.entrySet()));

  // Removing a pair reports whether it was there, while removing a key returns the values taken
  // out, here the one that the pair removal left behind.
  EXPECT_TRUE(m.remove("1", "Tokyo"));
  EXPECT_FALSE(m.remove("1", "Tokyo"));
  EXPECT_EQ((std::vector<std::string>{"Istanbul"}), m.remove("1"));
  EXPECT_TRUE(m.remove("1").empty()) << "nothing left to remove";
  EXPECT_FALSE(m.containsKey("1"));
  // "2" with "Paris" is still stored at this point, so clear has an entry to drop.
  m.clear();
  EXPECT_EQ(0, m.size());
  EXPECT_TRUE(m.keySet().empty());
  EXPECT_TRUE(m.values().empty());
  EXPECT_TRUE(m.entrySet().empty());
}

TEST_P(MultiMapTest, FrontEndsAreValuesOverTheSameMultiMap) {
  // This front end is a temporary that is gone after the statement. The value is read below
  // through others, so it must live on the members.
  multiMap<int, int>("shared").put(1, 10);
  MultiMap<int, int> again = multiMap<int, int>("shared");
  MultiMap<int, int> copy = again;
  EXPECT_EQ((std::vector<int>{10}), copy.get(1));
  EXPECT_EQ("shared", copy.getName());
  EXPECT_EQ("kv:impl:multiMapService", copy.getServiceName());
  EXPECT_EQ(0, (multiMap<int, int>("other").size())) << "names keep multimaps apart";
  copy.destroy();
  EXPECT_EQ(0, again.size()) << "destroy drops the values on the members";
}

TEST_P(MultiMapTest, KeyRequestsGoToTheKeyOwnerWithTheCallersThreadId) {
  MultiMap<std::string, int> m = multiMap<std::string, int>("routing");
  const std::vector<std::string> keys = {"a", "b", "c", "d", "e", "f"};
  // Every key passes through the same eight calls one after another, so each request type is
  // recorded six times, in the order of keys. The last remove finds the key already emptied and
  // still has to send its request.
  for (const std::string& key : keys) {
    m.put(key, 1);
    m.get(key);
    m.containsKey(key);
    m.containsEntry(key, 1);
    m.valueCount(key);
    m.isLocked(key);
    m.remove(key, 1);
    m.remove(key);
  }
  const uint16_t keyed[] = {0x0201, 0x0202, 0x0203, 0x0207, 0x0209, 0x020c, 0x0212, 0x0215};
  for (uint16_t type : keyed) {
    const std::vector<testmember::JournalEntry> entries = cluster().journal().ofType(type);
    // Fatal on a mismatch, because the loop below uses the entry index to pick the key as well.
    ASSERT_EQ(keys.size(), entries.size()) << std::hex << type;
    for (size_t i = 0; i < entries.size(); ++i) {
      const testmember::JournalEntry& e = entries[i];
      // The expected partition comes from the serialized key, and the one written in the frame
      // must agree with it.
      EXPECT_EQ(cluster().partitionIdOf(testmember::stringBlob(keys[i])), e.computedPartitionId);
      EXPECT_EQ(e.computedPartitionId, e.framePartitionId) << std::hex << type;
      if (smart()) {
        EXPECT_TRUE(e.reachedOwner()) << std::hex << type << " at member " << e.member;
      }
    }
  }
  // All calls were made on the test's own thread, so its id is the one expected in each recorded
  // request.
  for (const codec::MultiMapPutRequest& r : recorded<codec::MultiMapPutRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
    EXPECT_EQ("routing", r.name);
  }
  for (const codec::MultiMapGetRequest& r : recorded<codec::MultiMapGetRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  for (const codec::MultiMapRemoveRequest& r : recorded<codec::MultiMapRemoveRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  for (const codec::MultiMapContainsKeyRequest& r : recorded<codec::MultiMapContainsKeyRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  for (const codec::MultiMapContainsEntryRequest& r : recorded<codec::MultiMapContainsEntryRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  for (const codec::MultiMapValueCountRequest& r : recorded<codec::MultiMapValueCountRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
  for (const codec::MultiMapRemoveEntryRequest& r : recorded<codec::MultiMapRemoveEntryRequest>()) {
    EXPECT_EQ(myThreadId(), r.threadId);
  }
}

TEST_P(MultiMapTest, MapWideRequestsAreBoundToNoPartition) {
  MultiMap<int, int> m = multiMap<int, int>("wide");
  // Only gives the map an entry; put is a keyed request, so its type is not in the list below.
  m.put(1, 1);
  m.size();
  m.clear();
  m.containsValue(1);
  m.keySet();
  m.values();
  m.entrySet();
  const uint16_t wide[] = {0x020a, 0x020b, 0x0208, 0x0204, 0x0205, 0x0206};
  for (uint16_t type : wide) {
    const std::vector<testmember::JournalEntry> entries = cluster().journal().ofType(type);
    // Each map-wide call was made once, so one entry per type is expected, and entries[0] below
    // needs it to exist.
    ASSERT_EQ(1u, entries.size()) << std::hex << type;
    EXPECT_EQ(-1, entries[0].framePartitionId) << std::hex << type;
    EXPECT_EQ(-1, entries[0].computedPartitionId) << std::hex << type << ": no key travels";
  }
}

TEST_P(MultiMapTest, NullElementsBecomeDefaultValues) {
  // The member answers a get with a null blob between two values.
  cluster().script().onRequest(0x0202, [](testmember::RequestContext& ctx) {
    codec::DataListResponse r;
    // The empty Bytes in the middle is the null blob.
    r.response = {testmember::intBlob(4), testmember::Bytes(), testmember::intBlob(5)};
    ctx.reply(r);
  });
  MultiMap<int, int> m = multiMap<int, int>("nulls");
  // The null keeps its place as a default int: 4, null, 5 is read as 4, 0, 5, not shortened to two
  // elements.
  EXPECT_EQ((std::vector<int>{4, 0, 5}), m.get(1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MultiMapTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
