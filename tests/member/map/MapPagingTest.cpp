// Paged queries end to end: forward, backward and jumping pages, with an inner predicate, with a comparator
// the members know and with the values' natural order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/client/query/GreaterLessPredicate.h"
#include "korvane/client/query/PagingPredicate.h"
#include "member/map/MapTestTypes.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using MapPagingTest = MapFixture;

// Fills a map with known contents, moves one paging predicate from page to page, and compares each
// page with the exact run expected. The predicate carries the state: it holds the current page,
// counted from 0, and its anchors from one query to the next, so the order of the steps within a
// test matters. Expected runs include both ends, so range(0, 4) is a full page of five. The cases
// differ in what sorts and filters the entries: natural order, an inner predicate, a comparator,
// or the key.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::vector<std::string> names(const std::vector<Employee>& page) {
  std::vector<std::string> out;
  for (const Employee& e : page) out.push_back(e.getName());
  return out;
}

// By their second argument the employees sort as greta 5, nina 21, kurt 25, ali 33, oscar 35, veli
// 44, the order both employee tests expect. By key oscar would come first, so pages in key order
// would fail.
void putEmployees(IMap<int, Employee>& m) {
  m.put(3, Employee("oscar", 35));
  m.put(4, Employee("nina", 21));
  m.put(5, Employee("kurt", 25));
  m.put(6, Employee("ali", 33));
  m.put(7, Employee("veli", 44));
  m.put(8, Employee("greta", 5));
}

TEST_P(MapPagingTest, WalksForwardJumpsAndGoesBack) {
  IMap<int, int> m = map<int, int>("paged");
  for (int i = 0; i < 25; ++i) m.put(i, i);
  query::PagingPredicate<int, int> predicate(5);
  EXPECT_EQ(range(0, 4), m.values(predicate));
  predicate.nextPage();
  EXPECT_EQ(range(5, 9), m.values(predicate));
  // Jumps from page 1 over pages 2 and 3, which have not been fetched; page 4 starts at 4 * 5 =
  // 20.
  predicate.setPage(4);
  EXPECT_EQ(range(20, 24), m.values(predicate));
  // Five anchors, although just three pages have been requested so far.
  EXPECT_EQ(5u, predicate.getAnchorList().size());
  predicate.previousPage();
  EXPECT_EQ(range(15, 19), m.values(predicate));
  predicate.previousPage();
  EXPECT_EQ(range(10, 14), m.values(predicate));
  predicate.setPage(0);
  EXPECT_EQ(range(0, 4), m.values(predicate));
  // 25 values fill pages 0 to 4, so page 5 is the first empty one; page 9 below lies well beyond
  // the end.
  predicate.setPage(5);
  EXPECT_TRUE(m.values(predicate).empty()) << "past the last page";
  predicate.setPage(9);
  EXPECT_TRUE(m.values(predicate).empty());
  EXPECT_EQ(query::IterationType::VALUE, predicate.getIterationType());
}

TEST_P(MapPagingTest, PagesOfAnInnerPredicate) {
  IMap<int, int> m = map<int, int>("pagedBelowNine");
  for (int i = 0; i < 25; ++i) m.put(i, i);
  // The last two arguments make this "less than 9" without 9 itself. The matches 0 to 8 give a
  // page of five and a page of four.
  query::PagingPredicate<int, int> predicate(
      std::unique_ptr<query::Predicate>(new query::GreaterLessPredicate<int>("this", 9, false, true)), 5);
  EXPECT_EQ(range(0, 4), m.values(predicate));
  predicate.nextPage();
  EXPECT_EQ(range(5, 8), m.values(predicate));
  predicate.nextPage();
  EXPECT_TRUE(m.values(predicate).empty());
  // The empty page 2 counts as a page, so one step back leads to page 1 and not to page 0.
  predicate.previousPage();
  EXPECT_EQ(range(5, 8), m.values(predicate));
}

TEST_P(MapPagingTest, PagesOrderedByAComparator) {
  IMap<int, Employee> m = map<int, Employee>("pagedEmployees");
  putEmployees(m);
  // The predicate takes ownership of the comparator. Six employees at two a page fill pages 0 to
  // 2, which is why page 3 is empty at the end.
  query::PagingPredicate<int, Employee> predicate(
      std::unique_ptr<query::EntryComparator<int, Employee> >(new EmployeeEntryComparator()), 2);
  EXPECT_EQ((std::vector<std::string>{"greta", "nina"}), names(m.values(predicate)));
  predicate.nextPage();
  EXPECT_EQ((std::vector<std::string>{"kurt", "ali"}), names(m.values(predicate)));
  predicate.nextPage();
  EXPECT_EQ((std::vector<std::string>{"oscar", "veli"}), names(m.values(predicate)));
  predicate.previousPage();
  EXPECT_EQ((std::vector<std::string>{"kurt", "ali"}), names(m.values(predicate)));
  predicate.setPage(3);
  EXPECT_TRUE(m.values(predicate).empty());
}

TEST_P(MapPagingTest, PagesInTheValuesNaturalOrder) {
  IMap<int, Employee> m = map<int, Employee>("naturalEmployees");
  putEmployees(m);
  // No comparator is given, so the order comes from Employee itself; six entries split into four
  // and two.
  query::PagingPredicate<int, Employee> predicate(4);
  EXPECT_EQ((std::vector<std::string>{"greta", "nina", "kurt", "ali"}), names(m.values(predicate)));
  predicate.nextPage();
  EXPECT_EQ((std::vector<std::string>{"oscar", "veli"}), names(m.values(predicate)));
}

TEST_P(MapPagingTest, EntryPagesGoByKey) {
  IMap<int, std::string> m = map<int, std::string>("pagedEntries");
  // Put in falling order, so that insertion order cannot pass for key order.
  for (int i = 24; i >= 0; --i) m.put(i, "v" + std::to_string(i));
  query::PagingPredicate<int, std::string> predicate(10);
  std::vector<std::pair<int, std::string> > first = m.entrySet(predicate);
  ASSERT_EQ(10u, first.size());
  EXPECT_EQ(std::make_pair(0, std::string("v0")), first[0]);
  // Tells key order from value order: sorted as text, "v10" to "v17" follow "v1", and the tenth
  // entry would have key 17.
  EXPECT_EQ(9, first[9].first);
  EXPECT_EQ(query::IterationType::ENTRY, predicate.getIterationType());
  // Page 1 is skipped; page 2 starts at 2 * 10 = 20 and holds the five entries left of 25.
  predicate.setPage(2);
  std::vector<std::pair<int, std::string> > last = m.entrySet(predicate);
  ASSERT_EQ(5u, last.size());
  EXPECT_EQ(20, last[0].first);
  EXPECT_EQ(24, last[4].first);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MapPagingTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
