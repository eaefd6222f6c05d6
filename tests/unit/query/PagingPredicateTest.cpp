// PagingPredicate: its identified form with comparator and anchors, page moves, the refused page size and
// page, and anchor recording.
#include "korvane/client/query/PagingPredicate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/query/TruePredicate.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace query {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Factory 666, class 4, no fields; orders by value.
class ValueComparator : public EntryComparator<int, int> {
 public:
  // These two ids are what identifies the comparator in the serialized predicate. The comparator
  // test below expects them as 666 and 4.
  int getFactoryId() const override { return 666; }
  int getClassId() const override { return 4; }
  // With no fields written, the comparator adds just its object header to the blob: type -2, true,
  // factory 666 and class 4.
  void writeData(serialization::ObjectDataOutput&) const override {}
  void readData(serialization::ObjectDataInput&) override {}
  int compare(const std::pair<const int*, const int*>& lhs,
              const std::pair<const int*, const int*>& rhs) const override {
    return *lhs.second - *rhs.second;
  }
};

typedef PagingPredicate<int, int>::AnchorEntry AnchorEntry;

// Puts fresh heap copies of both numbers into an entry that owns them. The entry cannot be copied
// because it holds unique_ptrs, so the tests pass it on with std::move.
AnchorEntry anchor(int key, int value) {
  return AnchorEntry(std::unique_ptr<int>(new int(key)), std::unique_ptr<int>(new int(value)));
}

class PagingPredicateTest : public ::testing::Test {
 protected:
  // The service is built from config_, which is why config_ is declared before service_: members
  // are constructed in declaration order.
  PagingPredicateTest() : service_(config_) {}

  // The explicit template argument selects the identified form by base class, so one helper serves
  // any predicate. The bytes are returned as a copy because the Data is destroyed on return.
  Bytes blob(const Predicate& predicate) {
    serialization::pimpl::Data data = service_.toData<serialization::IdentifiedDataSerializable>(&predicate);
    return *data.toByteArray();
  }

  // The part that comes before a paging predicate's own fields: a 0, type -2, true, factory -32
  // and class 15, which is 4 + 4 + 1 + 4 + 4 = 17 bytes.
  static Bytes header() { return BytesBuilder().i32(0).i32(-2).i8(1).i32(-32).i32(15).bytes(); }

  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(PagingPredicateTest, WritesPageSizeIterationAndAnchors) {
  PagingPredicate<int, int> predicate(5);
  predicate.setPage(1);
  AnchorEntry first = anchor(4, 4);
  predicate.setAnchor(0, std::move(first));
  Bytes expected = header();
  BytesBuilder fields;
  // In order: 0 for no inner predicate, 0 for no comparator, page 1, page size 5, then 5 again as
  // the length of "VALUE". After that come one anchor, its page 0, and its key and value, each a 4
  // behind the int type id -7.
  fields.i32(0).i32(0).i32(1).i32(5).i32(5).text("VALUE").i32(1).i32(0).i32(-7).i32(4).i32(-7).i32(4);
  expected.insert(expected.end(), fields.bytes().begin(), fields.bytes().end());
  EXPECT_EQ(expected, blob(predicate));
}

TEST_F(PagingPredicateTest, WritesInnerPredicateComparatorAndIterationName) {
  PagingPredicate<int, int> predicate(std::unique_ptr<Predicate>(new TruePredicate()),
                                      std::unique_ptr<EntryComparator<int, int> >(new ValueComparator()), 2);
  // Replaces the default VALUE, so the name in the blob changes to "ENTRY".
  predicate.setIterationType(IterationType::ENTRY);
  Bytes expected = header();
  BytesBuilder fields;
  // The inner predicate is written as a full object, class 14, and the comparator follows in the
  // same form. Then come page 0, page size 2, the iteration name and an anchor count of 0.
  fields.i32(-2).i8(1).i32(-32).i32(14);
  fields.i32(-2).i8(1).i32(666).i32(4);
  fields.i32(0).i32(2).i32(5).text("ENTRY").i32(0);
  expected.insert(expected.end(), fields.bytes().begin(), fields.bytes().end());
  EXPECT_EQ(expected, blob(predicate));
}

TEST_F(PagingPredicateTest, StartsAtPageZeroWithValues) {
  PagingPredicate<int, int> predicate(std::unique_ptr<EntryComparator<int, int> >(new ValueComparator()), 3);
  EXPECT_EQ(0, predicate.getPage());
  EXPECT_EQ(3, predicate.getPageSize());
  EXPECT_EQ(IterationType::VALUE, predicate.getIterationType());
  EXPECT_EQ(nullptr, predicate.getPredicate());
  EXPECT_NE(nullptr, predicate.getComparator());
  EXPECT_TRUE(predicate.getAnchorList().empty());
  EXPECT_EQ(15, predicate.getClassId());
  EXPECT_EQ(-32, predicate.getFactoryId());
}

// Going back from page 0 is a silent no-op, not an error. The page then runs 0, 1, 2, 1, and
// setPage jumps to 7 without any anchors recorded.
TEST_F(PagingPredicateTest, MovesBetweenPagesAndStaysAtZero) {
  PagingPredicate<int, int> predicate(5);
  predicate.previousPage();
  EXPECT_EQ(0, predicate.getPage());
  predicate.nextPage();
  predicate.nextPage();
  EXPECT_EQ(2, predicate.getPage());
  predicate.previousPage();
  EXPECT_EQ(1, predicate.getPage());
  predicate.setPage(7);
  EXPECT_EQ(7, predicate.getPage());
}

TEST_F(PagingPredicateTest, RefusesPageSizeZeroOrLess) {
  // The typedef keeps the comma of the template arguments out of the macro call, where it would
  // split the argument.
  typedef PagingPredicate<int, int> IntPaging;
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int.
  for (int size : {0, -1, -2147483647 - 1}) {
    EXPECT_THROW(IntPaging{size}, exception::IllegalArgumentException) << size;
  }
  // The extra parentheses are needed because braces do not protect a comma from the preprocessor.
  EXPECT_THROW((IntPaging{std::unique_ptr<Predicate>(new TruePredicate()), 0}),
               exception::IllegalArgumentException);
}

TEST_F(PagingPredicateTest, RefusesNegativePageAndKeepsTheOldOne) {
  PagingPredicate<int, int> predicate(5);
  predicate.setPage(3);
  try {
    predicate.setPage(-1);
    ADD_FAILURE() << "negative page accepted";
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("PagingPredicate::setPage", e.getSource());
  }
  // The check comes before the assignment, so the refused -1 leaves page 3 in place.
  EXPECT_EQ(3, predicate.getPage());
}

TEST_F(PagingPredicateTest, RefusesNextPageAfterTheLargestPage) {
  PagingPredicate<int, int> predicate(5);
  predicate.setPage(2147483647);
  // 2147483647 is the largest int and adding one would overflow. The call is refused as a state
  // error, since it has no argument to blame, and the page does not move.
  EXPECT_THROW(predicate.nextPage(), exception::IllegalStateException);
  EXPECT_EQ(2147483647, predicate.getPage());
}

// An index equal to the number of anchors appends and a smaller one replaces. Here 0 and 1 append,
// then 0 again replaces 4/40 with 5/50 and the size stays 2. The page is still 0 throughout, so
// the limit comes from the anchors and not from the current page.
TEST_F(PagingPredicateTest, SetAnchorAppendsAndReplaces) {
  PagingPredicate<int, int> predicate(5);
  AnchorEntry a0 = anchor(4, 40);
  AnchorEntry a1 = anchor(9, 90);
  AnchorEntry again = anchor(5, 50);
  predicate.setAnchor(0, std::move(a0));
  predicate.setAnchor(1, std::move(a1));
  predicate.setAnchor(0, std::move(again));
  const std::vector<PagingPredicate<int, int>::Anchor>& anchors = predicate.getAnchorList();
  ASSERT_EQ(2u, anchors.size());
  EXPECT_EQ(0u, anchors[0].first);
  EXPECT_EQ(5, *anchors[0].second.first);
  EXPECT_EQ(50, *anchors[0].second.second);
  EXPECT_EQ(1u, anchors[1].first);
  EXPECT_EQ(9, *anchors[1].second.first);
}

TEST_F(PagingPredicateTest, SetAnchorBeyondTheNextPageIsRefusedAndTheCallerKeepsTheEntry) {
  PagingPredicate<int, int> predicate(5);
  AnchorEntry entry = anchor(1, 2);
  try {
    predicate.setAnchor(2, std::move(entry));
    ADD_FAILURE() << "anchor accepted";
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("PagingPredicate::setAnchor", e.getSource());
    // The first number is the index that was passed, 2, and the second is the number of anchors
    // recorded so far, 0.
    EXPECT_EQ("Anchor index is not correct, expected: 2 but found: 0", e.getMessage());
  }
  // std::move is only a cast, so the entry is emptied when setAnchor takes its contents. The
  // refusal happens before that, and the caller's pointers must still be set.
  ASSERT_NE(nullptr, entry.first);
  EXPECT_EQ(1, *entry.first);
  EXPECT_EQ(2, *entry.second);
  EXPECT_TRUE(predicate.getAnchorList().empty());
}

}  // namespace
}  // namespace query
}  // namespace client
}  // namespace korvane
