// IMap key operations end to end: values, time to live, locks with owners and leases, the waits of tryPut,
// tryRemove and tryLock, entry views and evict.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/DataArray.h"
#include "korvane/client/EntryArray.h"
#include "korvane/client/adaptor/RawPointerMap.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/map/MapTestTypes.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MapKeyOperationsTest = MapFixture;

// Runs `work` on another thread (its own thread id, so another lock owner) and waits for it, bounded.
template <typename F>
auto onOtherThread(F work) -> decltype(work()) {
  std::future<decltype(work())> result = std::async(std::launch::async, work);
  EXPECT_EQ(std::future_status::ready, result.wait_for(kWaitLimit)) << "the other thread hangs";
  return result.get();
}

TEST_P(MapKeyOperationsTest, PutGetRemoveAndReplace) {
  IMap<int, std::string> m = map<int, std::string>("values");
  EXPECT_FALSE(m.put(1, "one"));
  boost::shared_ptr<std::string> old = m.put(1, "uno");
  ASSERT_TRUE(old);
  EXPECT_EQ("one", *old);
  ASSERT_TRUE(m.get(1));
  EXPECT_EQ("uno", *m.get(1));
  EXPECT_FALSE(m.get(2));
  EXPECT_TRUE(m.containsKey(1));
  EXPECT_FALSE(m.containsKey(2));

  EXPECT_FALSE(m.replace(2, "two")) << "replace of an absent key changes nothing";
  EXPECT_FALSE(m.containsKey(2));
  EXPECT_EQ("uno", *m.replace(1, "eins"));
  EXPECT_FALSE(m.replace(1, "wrong", "x"));
  EXPECT_TRUE(m.replace(1, "eins", "one"));
  EXPECT_EQ("one", *m.get(1));

  EXPECT_FALSE(m.remove(1, "other"));
  EXPECT_TRUE(m.remove(1, "one"));
  EXPECT_FALSE(m.get(1));
  m.put(3, "three");
  EXPECT_EQ("three", *m.remove(3));
  EXPECT_FALSE(m.remove(3));
  m.put(4, "four");
  m.deleteEntry(4);
  EXPECT_FALSE(m.containsKey(4));
}

TEST_P(MapKeyOperationsTest, LargeValuesComeBackWhole) {
  // Around the sizes at which a reply's value stays in its frame and at which the frame's first buffer
  // is outgrown; values read earlier keep their bytes while later replies arrive. The strings are copied
  // out of their replies at once; the arrays' values are made from their blobs only when first read, and
  // a large blob stays in the buffer of the frame it came in: those are read only after all the replies
  // that came after them, which the read buffer and new frames took in the meantime.
  IMap<int, std::string> m = map<int, std::string>("large");
  adaptor::RawPointerMap<int, std::string> raw(m);
  std::vector<std::string> values;
  for (size_t size : {size_t(64) * 1024, size_t(1024) * 1024 + 3, size_t(5) * 1024 * 1024 + 1}) {
    std::string value(size, 'a');
    for (size_t i = 0; i + 2 <= size; i += 4099) value.replace(i, 2, "\xC3\xA9");
    value[value.find('a', size / 2)] = static_cast<char>('b' + values.size());
    values.push_back(value);
  }
  std::vector<boost::shared_ptr<std::string> > read;
  // Under key i the large value i, under the keys before it "small".
  std::vector<std::unique_ptr<DataArray<std::string> > > arrays;
  std::vector<std::unique_ptr<EntryArray<int, std::string> > > entrySets;
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].size());
    EXPECT_FALSE(m.put(static_cast<int>(i), values[i]));
    read.push_back(m.get(static_cast<int>(i)));
    ASSERT_TRUE(read.back());
    arrays.push_back(raw.values());
    entrySets.push_back(raw.entrySet());
    boost::shared_ptr<std::string> old = m.put(static_cast<int>(i), "small");
    ASSERT_TRUE(old);
    EXPECT_TRUE(values[i] == *old);
    for (size_t j = 0; j <= i; ++j) {
      EXPECT_TRUE(values[j] == *read[j]) << "value " << j;
    }
  }
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].size());
    ASSERT_EQ(i + 1, arrays[i]->size());
    ASSERT_EQ(i + 1, entrySets[i]->size());
    size_t large = 0;
    for (size_t k = 0; k <= i; ++k) {
      const std::string* value = arrays[i]->get(k);
      ASSERT_TRUE(value != nullptr);
      large += *value == values[i] ? 1 : 0;
      EXPECT_TRUE(*value == values[i] || *value == "small") << "value " << k << " of " << value->size();
      const int* key = entrySets[i]->getKey(k);
      const std::string* entryValue = entrySets[i]->getValue(k);
      ASSERT_TRUE(key != nullptr && entryValue != nullptr);
      EXPECT_TRUE(*entryValue == (static_cast<size_t>(*key) == i ? values[i] : std::string("small")))
          << "entry " << *key << " of " << entryValue->size();
    }
    EXPECT_EQ(1u, large);
  }
}

TEST_P(MapKeyOperationsTest, PutIfAbsentSetAndTransient) {
  IMap<std::string, int> m = map<std::string, int>("absent");
  EXPECT_FALSE(m.putIfAbsent("a", 1));
  boost::shared_ptr<int> present = m.putIfAbsent("a", 2);
  ASSERT_TRUE(present);
  EXPECT_EQ(1, *present);
  EXPECT_EQ(1, *m.get("a"));
  m.set("b", 5);
  m.set("b", 6, 0);
  EXPECT_EQ(6, *m.get("b"));
  m.putTransient("c", 7, 0);
  EXPECT_EQ(7, *m.get("c"));
  EXPECT_TRUE(m.tryPut("d", 8, 0));
  EXPECT_EQ(8, *m.get("d"));
  EXPECT_TRUE(m.tryRemove("d", 0));
  EXPECT_FALSE(m.tryRemove("d", 0)) << "nothing left to remove";
}

TEST_P(MapKeyOperationsTest, TimeToLiveExpiresEntries) {
  IMap<int, int> m = map<int, int>("ttl");
  m.put(1, 10, 200);
  m.set(2, 20, 200);
  m.put(3, 30);
  EXPECT_TRUE(eventually([&] { return !m.get(1) && !m.get(2); })) << "entries with a time to live expire";
  EXPECT_EQ(30, *m.get(3)) << "entries without one stay";
}

TEST_P(MapKeyOperationsTest, LocksBelongToTheirThread) {
  IMap<int, int> m = map<int, int>("locks");
  m.put(1, 1);
  m.lock(1);
  m.lock(1);  // re-entrant
  EXPECT_TRUE(m.isLocked(1));
  EXPECT_FALSE(onOtherThread([&] { return m.tryLock(1); })) << "another thread does not get it";
  EXPECT_FALSE(onOtherThread([&] { return m.tryLock(1, 100); }));
  EXPECT_FALSE(onOtherThread([&] { return m.tryPut(1, 2, 100); }));
  EXPECT_FALSE(onOtherThread([&] { return m.tryRemove(1, 100); }));
  EXPECT_THROW(onOtherThread([&] { m.unlock(1); }), exception::IllegalMonitorStateException);
  m.put(1, 3);  // the owner may change it
  m.unlock(1);
  EXPECT_TRUE(m.isLocked(1)) << "locked twice, unlocked once";
  m.unlock(1);
  EXPECT_FALSE(m.isLocked(1));
  EXPECT_THROW(m.unlock(1), exception::IllegalMonitorStateException);
  EXPECT_TRUE(onOtherThread([&] {
    bool taken = m.tryLock(1);
    m.unlock(1);
    return taken;
  }));
}

TEST_P(MapKeyOperationsTest, WritersWaitForTheUnlock) {
  IMap<int, int> m = map<int, int>("waiting");
  m.lock(5);
  std::future<boost::shared_ptr<int> > writer = std::async(std::launch::async, [&] { return m.put(5, 50); });
  EXPECT_EQ(std::future_status::timeout, writer.wait_for(std::chrono::milliseconds(200)))
      << "the put waits while another thread holds the lock";
  std::future<bool> locker = std::async(std::launch::async, [&] {
    bool taken = m.tryLock(5, 30000);
    if (taken) m.unlock(5);
    return taken;
  });
  m.unlock(5);
  ASSERT_EQ(std::future_status::ready, writer.wait_for(kWaitLimit));
  EXPECT_FALSE(writer.get());
  ASSERT_EQ(std::future_status::ready, locker.wait_for(kWaitLimit));
  EXPECT_TRUE(locker.get());
  EXPECT_EQ(50, *m.get(5));
}

TEST_P(MapKeyOperationsTest, LeasesAndForceUnlockEndLocks) {
  IMap<int, int> m = map<int, int>("leases");
  m.lock(1, 200);
  EXPECT_TRUE(m.isLocked(1));
  EXPECT_TRUE(eventually([&] { return !m.isLocked(1); })) << "the lease ends the lock";
  m.lock(2);
  onOtherThread([&] { m.forceUnlock(2); });
  EXPECT_FALSE(m.isLocked(2));
  EXPECT_TRUE(onOtherThread([&] { return m.tryLock(2, 0); }));
}

TEST_P(MapKeyOperationsTest, EntryViewCarriesTheStatistics) {
  IMap<std::string, std::string> m = map<std::string, std::string>("views");
  EXPECT_FALSE(m.getEntryView("none")) << "an absent key has no view";
  m.put("k", "v1");
  m.put("k", "v2");
  m.get("k");
  boost::shared_ptr<map::EntryView<std::string, std::string> > view = m.getEntryView("k");
  ASSERT_TRUE(view);
  EXPECT_EQ("k", view->key);
  EXPECT_EQ("v2", view->value);
  EXPECT_EQ(1, view->version);
  EXPECT_EQ(2, view->hits) << "the get and this view";
  if (sizeof(long) == 8) {
    EXPECT_GT(view->creationTime, 0);
    EXPECT_GE(view->lastUpdateTime, view->creationTime);
  } else {
    EXPECT_NE(0, view->creationTime) << "the low 32 bits of the member's time";
  }
  EXPECT_GT(view->cost, 0);
}

TEST_P(MapKeyOperationsTest, EvictRemovesUnlockedEntries) {
  IMap<int, int> m = map<int, int>("evict");
  m.put(1, 1);
  m.put(2, 2);
  m.lock(2);
  EXPECT_TRUE(m.evict(1));
  EXPECT_FALSE(m.evict(1));
  EXPECT_FALSE(m.evict(2)) << "a locked entry stays";
  m.unlock(2);
  EXPECT_EQ(1, m.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, MapKeyOperationsTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
