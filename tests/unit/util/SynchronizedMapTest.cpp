// SynchronizedMap operations and concurrent getOrPutIfAbsent.
#include "korvane/util/SynchronizedMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace util {
namespace {

// Values are held and handed out as boost::shared_ptr, so EXPECT_EQ on two StringPtr compares
// addresses, not text: two results of text("a") would be unequal.
typedef SynchronizedMap<int, std::string> StringMap;
typedef boost::shared_ptr<std::string> StringPtr;

StringPtr text(const char* s) { return StringPtr(new std::string(s)); }

TEST(SynchronizedMapTest, GetOfAbsentKeyInsertsNothing) {
  StringMap map;
  EXPECT_FALSE(map.get(1));
  // A lookup that created an empty slot would also return a null pointer, so values() has to show
  // that no entry was added.
  EXPECT_TRUE(map.values().empty());
}

TEST(SynchronizedMapTest, PutReplacesAndReturnsPrevious) {
  StringMap map;
  StringPtr a = text("a"), b = text("b");
  EXPECT_FALSE(map.put(1, a));
  EXPECT_EQ(a, map.put(1, b));
  EXPECT_EQ(b, map.get(1));
}

TEST(SynchronizedMapTest, PutIfAbsentKeepsPresentValue) {
  StringMap map;
  StringPtr a = text("a"), b = text("b");
  EXPECT_FALSE(map.putIfAbsent(1, a));
  EXPECT_EQ(a, map.putIfAbsent(1, b));
  EXPECT_EQ(a, map.get(1));
}

TEST(SynchronizedMapTest, RemoveReturnsValueThatStaysUsable) {
  StringMap map;
  map.put(1, text("kept"));
  // A second owner taken before the removal: the string must outlive its entry, while the repeated
  // remove(1) finds nothing and returns null.
  StringPtr taken = map.get(1);
  EXPECT_EQ(taken, map.remove(1));
  EXPECT_FALSE(map.get(1));
  EXPECT_FALSE(map.remove(1));
  EXPECT_EQ("kept", *taken);
}

TEST(SynchronizedMapTest, ValuesAndClearFollowKeyOrder) {
  StringMap map;
  EXPECT_TRUE(map.clear().empty());
  // Inserted as 3, 1, 2 and expected back as 1, 2, 3, both from values() and in the entries that
  // clear() returns.
  map.put(3, text("c"));
  map.put(1, text("a"));
  map.put(2, text("b"));
  std::vector<StringPtr> values = map.values();
  ASSERT_EQ(3u, values.size());
  EXPECT_EQ("a", *values[0]);
  EXPECT_EQ("c", *values[2]);
  std::vector<StringMap::Entry> cleared = map.clear();
  ASSERT_EQ(3u, cleared.size());
  EXPECT_EQ(1, cleared[0].first);
  EXPECT_EQ("b", *cleared[1].second);
  EXPECT_EQ(3, cleared[2].first);
  EXPECT_TRUE(map.values().empty());
}

TEST(SynchronizedMapTest, CompareOrdersKeys) {
  // With std::greater key 2 comes before key 1, so "b" is the first value.
  SynchronizedMap<int, std::string, std::greater<int> > map;
  map.put(1, text("a"));
  map.put(2, text("b"));
  EXPECT_EQ("b", *map.values()[0]);
}

TEST(SynchronizedMapTest, GetOrPutIfAbsentGivesAllCallersOneObject) {
  // Repeated on a fresh map, because in a single round the four threads may not overlap inside
  // getOrPutIfAbsent.
  for (int round = 0; round < 20; ++round) {
    SynchronizedMap<int, int> map;
    const int kThreads = 4;
    std::vector<boost::shared_ptr<int> > got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value since the loop goes on changing it. Each thread writes just its own
      // element of the presized vector, so got needs no lock.
      threads.emplace_back([&map, &got, t]() { got[t] = map.getOrPutIfAbsent(7); });
    }
    for (std::thread& t : threads) {
      t.join();
    }
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(got[t]);
      EXPECT_EQ(got[0], got[t]);
    }
    EXPECT_EQ(0, *got[0]);
    ASSERT_EQ(1u, map.values().size());
    EXPECT_EQ(got[0], map.values()[0]);
  }
}

TEST(SynchronizedMapTest, GetOrPutIfAbsentFillsEmptySlot) {
  SynchronizedMap<int, int> map;
  // The key is present but holds a null pointer. getOrPutIfAbsent must treat that as absent and
  // also store the new object, which the final get(1) confirms.
  map.put(1, boost::shared_ptr<int>());
  boost::shared_ptr<int> value = map.getOrPutIfAbsent(1);
  ASSERT_TRUE(value);
  EXPECT_EQ(value, map.get(1));
}

}  // namespace
}  // namespace util
}  // namespace korvane
