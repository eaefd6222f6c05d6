// The id generator's blocks: the documented sequences, seeding, failures, 64-bit ids and uniqueness under
// concurrency, with a local counter in place of the cluster's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvane/client/impl/IdGeneratorSupport.h"

namespace korvane {
namespace client {
namespace impl {
namespace {

// Stands in for the cluster counter: get-and-increment and compare-and-set from 0.
class Counter {
 public:
  explicit Counter(int64_t value = 0) : value_(value) {}
  // The returned function holds a pointer to this counter, so the counter must outlive it. It can
  // be created anew for each newId call, since the state lives in the counter.
  IdGeneratorSupport::BlockFetch fetch() {
    return [this] {
      ++fetches_;
      // Returns the value before the increment: a fresh counter hands out block 0 and then stands
      // at 1. The increment is atomic, so two threads cannot receive the same block.
      return value_++;
    };
  }
  IdGeneratorSupport::CounterSeed seed() {
    return [this](int64_t first) {
      ++seeds_;
      // A failed exchange overwrites expected with the current value, so it has to start from 0
      // again on each call. The seed succeeds only while the counter still stands at 0.
      int64_t expected = 0;
      return value_.compare_exchange_strong(expected, first);
    };
  }
  std::atomic<int64_t> value_;
  std::atomic<int> fetches_{0};
  std::atomic<int> seeds_{0};
};

TEST(IdGeneratorSupportTest, FreshCounterGivesZeroToNineHundredNinetyNineThenTheNextBlock) {
  IdGeneratorSupport ids;
  Counter counter;
  // Block n covers the ids from n * 1000 to n * 1000 + 999, so a thousand calls use up block 0
  // with a single fetch.
  for (int64_t expected = 0; expected < 1000; ++expected) ASSERT_EQ(expected, ids.newId(counter.fetch()));
  EXPECT_EQ(1, counter.fetches_.load());
  EXPECT_EQ(1000, ids.newId(counter.fetch()));
  EXPECT_EQ(2, counter.fetches_.load());
  // Blocks 0 and 1 have been handed out, so the counter stands at 2, the next free block.
  EXPECT_EQ(2, counter.value_.load());
}

TEST(IdGeneratorSupportTest, InitSeedsTheCounterAndTheNextId) {
  struct Case {
    int64_t id;
    int64_t nextId;
    int64_t counterAfterSeed;
  };
  // The counter is seeded with id / 1000 + 1, the block after the one that holds the id: 12345 /
  // 1000 + 1 = 13. Both 999 and 1 lie in block 0 and give 1, while 1000 already lies in block 1
  // and gives 2.
  const Case cases[] = {{12345, 12346, 13}, {999, 1000, 1}, {1, 2, 1}, {1000, 1001, 2}};
  for (const Case& c : cases) {
    IdGeneratorSupport ids;
    Counter counter;
    ASSERT_TRUE(ids.init(c.id, counter.seed())) << c.id;
    // The counter is read before newId is called. After 999 the local block is used up, so that
    // call fetches block 1 and moves the counter on.
    EXPECT_EQ(c.counterAfterSeed, counter.value_.load()) << c.id;
    EXPECT_EQ(c.nextId, ids.newId(counter.fetch())) << c.id;
  }
  // After 12345 the first block fetched is 13.
  IdGeneratorSupport ids;
  Counter counter;
  ids.init(12345, counter.seed());
  // The rest of block 12 is served locally. Had any of these calls fetched a block, the id would
  // have jumped to 13000.
  for (int64_t id = 12346; id <= 12999; ++id) ASSERT_EQ(id, ids.newId(counter.fetch()));
  EXPECT_EQ(13000, ids.newId(counter.fetch()));
}

TEST(IdGeneratorSupportTest, InitRefusesNonPositiveIdsAndAUsedCounter) {
  IdGeneratorSupport ids;
  Counter counter;
  EXPECT_FALSE(ids.init(0, counter.seed()));
  EXPECT_FALSE(ids.init(-5, counter.seed()));
  // The refusal comes before the seed function is called, so an invalid id cannot touch the shared
  // counter.
  EXPECT_EQ(0, counter.seeds_.load());

  // This call fetches block 0 and leaves the counter at 1. The seeding below then fails, as it
  // needs a counter at 0.
  EXPECT_EQ(0, ids.newId(counter.fetch()));
  EXPECT_FALSE(ids.init(5000, counter.seed()));
  // A refused init must leave the current block alone: the sequence goes on with 1 and does not
  // move to 5001.
  EXPECT_EQ(1, ids.newId(counter.fetch()));
}

TEST(IdGeneratorSupportTest, IdsOfLateBlocksAreComputedInSixtyFourBits) {
  IdGeneratorSupport ids;
  const int64_t block = int64_t(1) << 33;  // block * 1000 is far beyond 32 bits
  Counter counter(block);
  EXPECT_EQ(block * 1000, ids.newId(counter.fetch()));
  EXPECT_EQ(block * 1000 + 1, ids.newId(counter.fetch()));
  IdGeneratorSupport seeded;
  Counter fresh;
  const int64_t big = int64_t(5000000000000LL);
  ASSERT_TRUE(seeded.init(big, fresh.seed()));
  // 5000000000000 / 1000 + 1 is 5000000001, so the block number itself no longer fits in 32 bits.
  EXPECT_EQ(big / 1000 + 1, fresh.value_.load());
  EXPECT_EQ(big + 1, seeded.newId(fresh.fetch()));
}

TEST(IdGeneratorSupportTest, FailedFetchChangesNothingAndTheNextCallFetchesAgain) {
  IdGeneratorSupport ids;
  // The exception passes through newId to the caller. The generator must keep no half-changed
  // state, so the next call fetches block 7 and starts at 7000.
  EXPECT_THROW(ids.newId([]() -> int64_t { throw std::runtime_error("no cluster"); }), std::runtime_error);
  Counter counter(7);
  EXPECT_EQ(7000, ids.newId(counter.fetch()));
}

TEST(IdGeneratorSupportTest, ConcurrentCallersNeverShareAnIdAndFetchEachBlockOnce) {
  IdGeneratorSupport ids;
  Counter counter;
  const int kThreads = 8;
  const int kPerThread = 2500;
  std::mutex mutex;
  std::set<int64_t> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<int64_t> mine;
      // Each thread collects its ids in its own vector and takes the mutex once at the end.
      // Locking around newId would serialize the calls and hide a race in the generator.
      for (int i = 0; i < kPerThread; ++i) mine.push_back(ids.newId(counter.fetch()));
      std::lock_guard<std::mutex> guard(mutex);
      seen.insert(mine.begin(), mine.end());
    });
  }
  // All threads must have ended before seen is read, since the checks below do not take the mutex.
  for (std::thread& t : threads) t.join();
  // A set drops duplicates, so a shared id would make it smaller than 20000.
  EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), seen.size());
  // 20000 ids fill exactly 20 blocks: no block was fetched twice or left half used.
  EXPECT_EQ(20, counter.fetches_.load());
  EXPECT_EQ(0, *seen.begin());
  // With 20000 distinct ids between 0 and 19999, no number can have been left out.
  EXPECT_EQ(19999, *seen.rbegin());
}

}  // namespace
}  // namespace impl
}  // namespace client
}  // namespace korvane
