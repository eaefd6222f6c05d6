// IMapImpl::updateAnchor: page bounds and anchors over answers that start after the nearest anchor, the way
// IMap::values(PagingPredicate&) uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/impl/EntryArrayImpl.h"
#include "korvane/client/proxy/IMapImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace proxy {
namespace {

using serialization::pimpl::Data;
typedef query::PagingPredicate<int, int> IntPaging;

// One predicate is carried through a test: the anchors that page stores in it decide what
// answerAfterAnchor returns next, so the order of calls matters.
class PagingArithmeticTest : public ::testing::Test {
 protected:
  PagingArithmeticTest() : service_(config_) {}

  // A member's answer: the entries i -> i of `all` after the nearest anchor's value, in reverse order (the
  // client sorts).
  std::vector<int> answerAfterAnchor(const IntPaging& predicate, const std::vector<int>& all) {
    int after = -1;
    const size_t anchors = predicate.getAnchorList().size();
    if (predicate.getPage() != 0 && anchors != 0) {
      // Anchor i holds the last entry of page i, so page p starts after anchor p - 1, or after the
      // last one known if p lies further ahead. Page 4 with anchors 4 and 9 gives min(4, 2) - 1 =
      // 1, so the answer starts after 9.
      const size_t index = std::min(static_cast<size_t>(predicate.getPage()), anchors) - 1;
      after = *predicate.getAnchorList()[index].second.second;
    }
    std::vector<int> out;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (*it > after) out.push_back(*it);
    }
    return out;
  }

  // The steps of IMap::values after the request: sort, bounds, anchors, copies.
  std::vector<int> page(IntPaging& predicate, const std::vector<int>& answer) {
    std::vector<std::pair<Data, Data> > entries;
    for (int v : answer) entries.push_back(std::make_pair(service_.toData(&v), service_.toData(&v)));
    impl::EntryArrayImpl<int, int> array(std::move(entries), service_);
    array.sort(query::IterationType::VALUE, predicate.getComparator());
    // Besides returning this page's half-open range, updateAnchor writes anchors into the
    // predicate. Both depend on positions, so the reversed answer has to be sorted first.
    std::pair<size_t, size_t> range = IMapImpl::updateAnchor(array, predicate, query::IterationType::VALUE);
    std::vector<int> out;
    for (size_t i = range.first; i < range.second; ++i) out.push_back(*array.getValue(i));
    return out;
  }

  static std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  }

  static std::vector<int> anchorValues(const IntPaging& predicate) {
    std::vector<int> out;
    for (size_t i = 0; i < predicate.getAnchorList().size(); ++i) {
      EXPECT_EQ(i, predicate.getAnchorList()[i].first);
      EXPECT_EQ(*predicate.getAnchorList()[i].second.first, *predicate.getAnchorList()[i].second.second);
      out.push_back(*predicate.getAnchorList()[i].second.second);
    }
    return out;
  }

  // Declared before service_, because members are built in this order and service_ is constructed
  // from config_.
  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(PagingArithmeticTest, WalksForwardJumpsAndGoesBack) {
  const std::vector<int> all = range(0, 24);
  IntPaging predicate(5);
  EXPECT_EQ(range(0, 4), page(predicate, answerAfterAnchor(predicate, all)));
  EXPECT_EQ((std::vector<int>{4}), anchorValues(predicate));

  predicate.nextPage();
  EXPECT_EQ(range(5, 9), page(predicate, answerAfterAnchor(predicate, all)));
  EXPECT_EQ((std::vector<int>{4, 9}), anchorValues(predicate));

  // Jumps from page 1 to page 4. The nearest anchor is 9, so 10 to 24 arrive; the first ten belong
  // to the skipped pages 2 and 3, whose anchors 14 and 19 are filled in too.
  predicate.setPage(4);
  std::vector<int> answer = answerAfterAnchor(predicate, all);
  EXPECT_EQ(15u, answer.size());
  EXPECT_EQ(range(20, 24), page(predicate, answer));
  EXPECT_EQ((std::vector<int>{4, 9, 14, 19, 24}), anchorValues(predicate));

  // Page 3 starts after anchor 14. The answer 15 to 24 is longer than a page, so only its first
  // five count, and the later anchor 24 stays.
  predicate.previousPage();
  EXPECT_EQ(range(15, 19), page(predicate, answerAfterAnchor(predicate, all)));
  EXPECT_EQ((std::vector<int>{4, 9, 14, 19, 24}), anchorValues(predicate));
}

TEST_F(PagingArithmeticTest, EdgesWithoutAnchors) {
  struct Case {
    int page;
    int answerSize;
    std::vector<int> expected;
    std::vector<int> anchors;
  };
  // Without anchors, offsets count from the first entry. Page 2 of ten entries starts at 10,
  // exactly the end: empty, but anchors 4 and 9 are kept. Page 3 would start at 15, past the end,
  // and leaves no anchors. Page 1 of seven is short, so 6 becomes no anchor.
  const std::vector<Case> cases = {
      {0, 0, {}, {}},
      {3, 10, {}, {}},
      {2, 10, {}, {4, 9}},
      {1, 7, {5, 6}, {4}},
  };
  for (const Case& c : cases) {
    IntPaging predicate(5);
    predicate.setPage(c.page);
    EXPECT_EQ(c.expected, page(predicate, range(0, c.answerSize - 1)))
        << "page " << c.page << " of " << c.answerSize;
    EXPECT_EQ(c.anchors, anchorValues(predicate)) << "page " << c.page << " of " << c.answerSize;
  }
}

TEST_F(PagingArithmeticTest, LargePagesDoNotOverflow) {
  // Page times page size is about 4.6e18 here, far beyond 32 bits. A wrapped start could land
  // inside the ten entries and return some of them.
  IntPaging predicate(2147483647);
  predicate.setPage(2147483647);
  EXPECT_EQ(std::vector<int>(), page(predicate, range(0, 9)));
  EXPECT_TRUE(predicate.getAnchorList().empty());
}

}  // namespace
}  // namespace proxy
}  // namespace client
}  // namespace korvane
