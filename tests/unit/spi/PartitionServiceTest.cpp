/*
 * Checks the pure parts of the partition service, without a cluster: mapping a key's hash to a
 * partition id, building a table from address and id-list pairs, and judging whether that table
 * can be used. Building and judging are separate steps: the builder drops negative ids and reports
 * that through a flag, while the check afterwards decides between usable, empty and not
 * contiguous. The tests feed both steps from rows of cases and compare the size, the flag and the
 * verdict.
 */
#include "korvane/client/spi/PartitionService.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/client/Address.h"
#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace spi {
namespace {

TEST(PartitionServiceTest, PartitionIdFromHash) {
  struct Case {
    int32_t hash;
    int32_t count;
    int expected;
  };
  // The id is the absolute hash modulo the count: -7 gives 7, and 542 is 2 * 271, so it gives 0.
  // INT32_MIN has no positive counterpart in 32 bits and is expected to map to 0. With a count of
  // 1 the only id is 0.
  const Case cases[] = {{INT32_MIN, 271, 0}, {-7, 271, 7},    {542, 271, 0},
                        {0, 271, 0},         {270, 271, 270}, {INT32_MAX, 271, INT32_MAX % 271},
                        {-1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, PartitionService::computePartitionId(c.hash, c.count)) << c.hash;
  }
}

TEST(PartitionServiceTest, NoTableMeansIllegalStateNotADivisionByZero) {
  EXPECT_THROW(PartitionService::computePartitionId(12, 0), exception::IllegalStateException);
  // INT32_MIN is tried as well, so that its special result of 0 cannot get ahead of the check on
  // the count.
  EXPECT_THROW(PartitionService::computePartitionId(INT32_MIN, 0), exception::IllegalStateException);
}

// Ids from..to, both included.
std::vector<int32_t> ids(int32_t from, int32_t to) {
  std::vector<int32_t> result;
  for (int32_t id = from; id <= to; ++id) {
    result.push_back(id);
  }
  return result;
}

// The left side is taken by value, so it can be extended and returned without touching the
// caller's list.
std::vector<int32_t> operator+(std::vector<int32_t> left, const std::vector<int32_t>& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(PartitionServiceTest, TableIsTakenOnlyWhenItsIdsAreZeroToCountMinusOne) {
  typedef PartitionService::TableCheck Check;
  const Address a("10.0.0.1", 5701);
  const Address b("10.0.0.2", 5701);
  struct Case {
    const char* name;
    std::vector<std::pair<Address, std::vector<int32_t> > > pairs;
    Check expected;
    // Distinct ids that are not negative; a repeated id counts once.
    size_t entries;
    bool negativeSkipped;
  };
  // Size alone does not decide. The gap row has 100 + 171 = 271 entries, just like the first row,
  // but lacks 100 and reaches 271. The row past the count has 271 + 4 = 275 entries, the highest
  // being INT32_MAX.
  const Case cases[] = {
      {"0..270", {{a, ids(0, 135)}, {b, ids(136, 270)}}, Check::kUsable, 271, false},
      {"a single partition", {{a, {0}}}, Check::kUsable, 1, false},
      {"ids in any order", {{a, {2, 0}}, {b, {1}}}, Check::kUsable, 3, false},
      {"repeated ids", {{a, ids(0, 270)}, {b, {5, 5, 270}}}, Check::kUsable, 271, false},
      {"negative ids", {{a, ids(0, 270) + std::vector<int32_t>{-1, INT32_MIN}}}, Check::kUsable, 271, true},
      {"no pairs", {}, Check::kEmpty, 0, false},
      {"pairs without ids", {{a, {}}, {b, {}}}, Check::kEmpty, 0, false},
      {"only negative ids", {{a, {-1, -7}}}, Check::kEmpty, 0, true},
      {"ids past the count",
       {{a, ids(0, 270)}, {b, {271, 272, 100000, INT32_MAX}}},
       Check::kNotContiguous,
       275,
       false},
      {"0 and 500", {{a, {0}}, {b, {500}}}, Check::kNotContiguous, 2, false},
      {"a gap", {{a, ids(0, 99) + ids(101, 271)}}, Check::kNotContiguous, 271, false},
      {"no 0", {{a, ids(1, 271)}}, Check::kNotContiguous, 271, false},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a flag raised by an earlier row cannot leak into this one.
    bool negativeSkipped = false;
    std::unique_ptr<PartitionService::PartitionTable> table =
        PartitionService::buildPartitionTable(c.pairs, &negativeSkipped);
    // Even input without usable ids gives a table, an empty one, not a null pointer.
    ASSERT_TRUE(table) << c.name;
    EXPECT_EQ(c.entries, table->size()) << c.name;
    EXPECT_EQ(c.negativeSkipped, negativeSkipped) << c.name;
    EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(PartitionService::checkPartitionTable(*table)))
        << c.name;
  }
}

TEST(PartitionServiceTest, LaterPairWinsARepeatedIdAndOnePairSharesOneAddress) {
  const Address a("10.0.0.1", 5701);
  const Address b("10.0.0.2", 5702);
  std::vector<std::pair<Address, std::vector<int32_t> > > pairs = {{a, {0, 1, 2}}, {b, {1}}};
  bool negativeSkipped = false;
  std::unique_ptr<PartitionService::PartitionTable> table =
      PartitionService::buildPartitionTable(pairs, &negativeSkipped);
  ASSERT_EQ(3u, table->size());
  // Id 1 is listed under both addresses, and the pair for b comes later.
  EXPECT_EQ(b, *table->at(1));
  EXPECT_EQ(a, *table->at(0));
  // Compares the pointers, not the addresses they point to: ids 0 and 2 come from one pair and
  // must share one object.
  EXPECT_EQ(table->at(0).get(), table->at(2).get());
}

}  // namespace
}  // namespace spi
}  // namespace client
}  // namespace korvane
