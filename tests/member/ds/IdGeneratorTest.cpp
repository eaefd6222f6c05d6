// The id generator end to end: its counter is an atomic long of the cluster, shared by every client.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "korvane/client/IAtomicLong.h"
#include "korvane/client/IdGenerator.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

namespace wire = testmember::codec;

// Checks that ids come in blocks of 1000 drawn from a cluster counter named after the generator. A
// block number n stands for the ids n * 1000 to n * 1000 + 999; a generator draws one block and
// serves from it locally, so the counter moves only once per block. The tests read that counter
// directly or count its requests.
class IdGeneratorTest : public DsFixture {};

TEST_P(IdGeneratorTest, FreshCounterHandsOutBlockAfterBlock) {
  IdGenerator ids("fresh", ctx());
  for (long expected = 0; expected < 1000; ++expected) ASSERT_EQ(expected, ids.newId());
  EXPECT_EQ(1000, ids.newId());
  IAtomicLong counter("kv:atomic:idGenerator:fresh", ctx());
  // Ids 0 to 999 used block 0 and id 1000 drew block 1, which leaves the counter at 2. This read
  // is itself a get-and-add, the third one counted below.
  EXPECT_EQ(2, counter.get());
  // One get-and-increment per block, nothing else.
  EXPECT_EQ(3u, requests(wire::AtomicLongGetAndAddRequest::kType).size());
}

TEST_P(IdGeneratorTest, InitSeedsTheCounterOnceAndCopiesShareTheBlock) {
  IdGenerator ids("seeded", ctx());
  EXPECT_FALSE(ids.init(0));
  EXPECT_FALSE(ids.init(-5));
  EXPECT_EQ(0u, requests(wire::AtomicLongCompareAndSetRequest::kType).size());
  EXPECT_TRUE(ids.init(12345));
  EXPECT_EQ(12346, ids.newId());
  // 12345 lies in block 12, at offset 345, so the next free block is 13 and the next id 12346.
  EXPECT_EQ(13, IAtomicLong("kv:atomic:idGenerator:seeded", ctx()).get());
  EXPECT_FALSE(ids.init(500));
  IdGenerator copy = ids;
  EXPECT_EQ(12347, copy.newId());
  EXPECT_EQ(12348, ids.newId());
}

TEST_P(IdGeneratorTest, DestroyLeavesTheCounterSoANewGeneratorGoesOn) {
  {
    IdGenerator ids("kept", ctx());
    EXPECT_EQ(0, ids.newId());
    ids.destroy();
  }
  std::vector<JournalEntry> destroys = requests(wire::ClientDestroyProxyRequest::kType);
  ASSERT_EQ(1u, destroys.size());
  EXPECT_EQ("idGeneratorService", decoded<wire::ClientDestroyProxyRequest>(destroys[0]).serviceName);
  EXPECT_EQ("kept", decoded<wire::ClientDestroyProxyRequest>(destroys[0]).name);
  IdGenerator again("kept", ctx());
  // The first generator used only id 0 of its block. The rest of that block is given up, and the
  // new generator starts at block 1.
  EXPECT_EQ(1000, again.newId());
}

TEST_P(IdGeneratorTest, TwoClientsAndManyThreadsNeverShareAnId) {
  IdGenerator mine("shared", ctx());
  IdGenerator theirs("shared", secondClient());
  std::mutex mutex;
  std::set<long> seen;
  size_t total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    IdGenerator* generator = t % 2 == 0 ? &mine : &theirs;
    threads.emplace_back([&, generator] {
      std::vector<long> got;
      for (int i = 0; i < 700; ++i) got.push_back(generator->newId());
      // Ids are gathered without the mutex, so the threads really compete inside newId; only the
      // merge is serialized.
      std::lock_guard<std::mutex> guard(mutex);
      seen.insert(got.begin(), got.end());
      total += got.size();
    });
  }
  for (std::thread& t : threads) t.join();
  // 6 threads times 700 ids make 4200. The set drops duplicates, so one shared id would make it
  // smaller than the total.
  EXPECT_EQ(total, seen.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, IdGeneratorTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
