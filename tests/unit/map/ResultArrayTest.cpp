// DataArrayImpl and EntryArrayImpl: lazy deserialization and caching, release, index errors, null blobs, and
// the stable, bounds-safe sort with and without comparators.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/impl/DataArrayImpl.h"
#include "korvane/client/impl/EntryArrayImpl.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace impl {
namespace {

using serialization::pimpl::Data;
typedef std::pair<Data, Data> DataEntry;
// Pointers to the objects the array holds, not copies. Either may be null, so comparators have to
// check before they dereference.
typedef std::pair<const int*, const std::string*> EntryRef;

class ResultArrayTest : public ::testing::Test {
 protected:
  ResultArrayTest() : service_(config_) {}

  std::vector<Data> ints(const std::vector<int>& values) {
    std::vector<Data> out;
    for (int v : values) out.push_back(service_.toData(&v));
    return out;
  }
  // Keys and string values; a value of "-" stands for the null blob.
  std::vector<DataEntry> entries(const std::vector<std::pair<int, std::string> >& values) {
    std::vector<DataEntry> out;
    for (const auto& v : values) {
      // The null branch names std::string explicitly, because nullptr alone gives the template no
      // type to deduce.
      out.push_back(DataEntry(service_.toData(&v.first), v.second == "-"
                                                             ? service_.toData<std::string>(nullptr)
                                                             : service_.toData(&v.second)));
    }
    return out;
  }
  // Reads the order after a sort through the keys. A null key shows as -1, which no test here uses
  // as a real key.
  static std::vector<int> keysOf(EntryArray<int, std::string>& array) {
    std::vector<int> out;
    for (size_t i = 0; i < array.size(); ++i) out.push_back(array.getKey(i) ? *array.getKey(i) : -1);
    return out;
  }

  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(ResultArrayTest, DataArrayDeserializesOnceAndCaches) {
  std::unique_ptr<DataArray<int> > array(new DataArrayImpl<int>(ints({7, 8, 9}), service_));
  ASSERT_EQ(3u, array->size());
  const int* first = array->get(1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(8, *first);
  // Comparing addresses, not values, shows that the second read returns the cached object instead
  // of deserializing again.
  EXPECT_EQ(first, array->get(1));
  EXPECT_EQ(first, (*array)[1]);
}

TEST_F(ResultArrayTest, ReleaseHandsTheCachedObjectOverOrAFreshOne) {
  DataArrayImpl<int> array(ints({7, 8}), service_);
  const int* cached = array.get(0);
  std::unique_ptr<int> released = array.release(0);
  EXPECT_EQ(cached, released.get());
  // The cached object now belongs to `released`, so this read has to build another from the blob,
  // which the array still keeps.
  const int* again = array.get(0);
  // `released` is still alive here, so its address cannot have been reused and different pointers
  // do mean different objects.
  EXPECT_NE(released.get(), again);
  EXPECT_EQ(7, *again);

  // Nothing was read at index 1 before, so neither release has a cached object to hand over and
  // each one makes its own.
  std::unique_ptr<int> fresh1 = array.release(1);
  std::unique_ptr<int> fresh2 = array.release(1);
  ASSERT_NE(nullptr, fresh1);
  EXPECT_NE(fresh1.get(), fresh2.get());
  EXPECT_EQ(8, *fresh2);
}

TEST_F(ResultArrayTest, TakesTheBlobsOver) {
  std::vector<Data> blobs = ints({1});
  DataArrayImpl<int> array(std::move(blobs), service_);
  // std::move is only a cast; the source is empty because the array really took the vector instead
  // of copying it.
  EXPECT_TRUE(blobs.empty());
  EXPECT_EQ(1, *array.get(0));
}

TEST_F(ResultArrayTest, NullBlobGivesNullAndCountsAsMade) {
  std::vector<Data> blobs;
  blobs.push_back(service_.toData<int>(nullptr));
  DataArrayImpl<int> array(std::move(blobs), service_);
  // A null blob is a valid element: within range, it yields a null pointer from get and from
  // release and no exception.
  EXPECT_EQ(nullptr, array.get(0));
  EXPECT_EQ(nullptr, array.release(0));
}

TEST_F(ResultArrayTest, IndexErrorsNameTheIndex) {
  struct Case {
    std::vector<int> values;
    size_t index;
    std::string message;
  };
  // Both rows use an index equal to the size, the first one that is out of range. The empty array
  // has a message of its own, since a maximum of size - 1 would make no sense there.
  const std::vector<Case> cases = {
      {{},
       0,
       "The are no elements in the array, you should not try accessing any element of the array. Provided "
       "index "
       "(0) id out of range."},
      {{1, 2, 3}, 3, "Provided index (3) id out of range. Maximum allowed index is 2"}};
  for (const Case& c : cases) {
    DataArrayImpl<int> array(ints(c.values), service_);
    // One accessor per round, in a try block of its own, so that get, release and operator[] are
    // each shown to throw. ADD_FAILURE is reached only if the call returned.
    for (int op = 0; op < 3; ++op) {
      try {
        if (op == 0) array.get(c.index);
        if (op == 1) array.release(c.index);
        if (op == 2) array[c.index];
        ADD_FAILURE() << "index " << c.index << " accepted";
      } catch (const exception::IllegalArgumentException& e) {
        EXPECT_EQ("DataArrayImpl", e.getSource());
        EXPECT_EQ(c.message, e.getMessage());
      }
    }
  }
  DataArrayImpl<int> three(ints({1, 2, 3}), service_);
  EXPECT_EQ(3, *three.get(2));

  EntryArrayImpl<int, std::string> empty(entries({}), service_);
  EXPECT_EQ(0u, empty.size());
  EXPECT_THROW(empty.getKey(0), exception::IllegalArgumentException);
  EXPECT_THROW(empty.releaseValue(0), exception::IllegalArgumentException);
  EXPECT_THROW(empty[0], exception::IllegalArgumentException);
  // Sorting an empty array has to be a no-op; an exception here would fail the test.
  empty.sort(query::IterationType::VALUE);
  try {
    EntryArrayImpl<int, std::string> two(entries({{1, "a"}, {2, "b"}}), service_);
    two.getValue(2);
    ADD_FAILURE() << "index 2 accepted";
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("EntryArrayImpl", e.getSource());
    EXPECT_EQ("Provided index (2) id out of range. Maximum allowed index is 1", e.getMessage());
  }
}

TEST_F(ResultArrayTest, EntryAccessCachesKeyAndValue) {
  EntryArrayImpl<int, std::string> array(entries({{1, "one"}, {2, "-"}}), service_);
  EntryRef first = array[0];
  ASSERT_NE(nullptr, first.first);
  EXPECT_EQ(1, *first.first);
  EXPECT_EQ("one", *first.second);
  // operator[] and the single getters share one cache, so the pair holds the same addresses that
  // getKey and getValue return.
  EXPECT_EQ(first.first, array.getKey(0));
  EXPECT_EQ(first.second, array.getValue(0));
  EXPECT_EQ(nullptr, array.getValue(1));
  std::unique_ptr<std::string> value = array.releaseValue(0);
  EXPECT_EQ(first.second, value.get());
  // The key of entry 1 was never read, only its null value, so releasing it deserializes the key
  // on the spot.
  std::unique_ptr<int> key = array.releaseKey(1);
  EXPECT_EQ(2, *key);
}

TEST_F(ResultArrayTest, SortsByKeyOrByValueWithoutAComparator) {
  EntryArrayImpl<int, std::string> byKey(entries({{3, "a"}, {1, "c"}, {2, "b"}}), service_);
  byKey.sort(query::IterationType::KEY);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), keysOf(byKey));
  EntryArrayImpl<int, std::string> byEntry(entries({{3, "a"}, {1, "c"}, {2, "b"}}), service_);
  byEntry.sort(query::IterationType::ENTRY);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), keysOf(byEntry));
  // By value the order is a, b, c, which are the keys 3, 2, 1: the reverse of the key order, so
  // the two modes cannot be confused.
  EntryArrayImpl<int, std::string> byValue(entries({{3, "a"}, {1, "c"}, {2, "b"}}), service_);
  byValue.sort(query::IterationType::VALUE);
  EXPECT_EQ((std::vector<int>{3, 2, 1}), keysOf(byValue));
  EXPECT_EQ("a", *byValue.getValue(0));
}

// Returns `answer` for every pair, whatever it is given: not a strict weak order unless 0.
class ConstantComparator : public util::Comparator<EntryRef> {
 public:
  // With -1 each entry claims to come before every other, with 1 after every other, so a pair gets
  // the same answer both ways round. With 0 all entries tie.
  explicit ConstantComparator(int answer) : answer_(answer) {}
  int compare(const EntryRef&, const EntryRef&) const override { return answer_; }

 private:
  int answer_;
};

// Orders by the values' length, the sample's way of treating null values: a null left value comes first.
class LengthComparator : public util::Comparator<EntryRef> {
 public:
  int compare(const EntryRef& lhs, const EntryRef& rhs) const override {
    if (lhs.second == nullptr) return -1;
    if (rhs.second == nullptr) return 1;
    // The sizes are cast before subtracting, because an unsigned difference would wrap: lengths 1
    // and 3 have to give -2.
    return static_cast<int>(lhs.second->size()) - static_cast<int>(rhs.second->size());
  }
};

TEST_F(ResultArrayTest, ComparatorTiesGoByKey) {
  ConstantComparator equal(0);
  EntryArrayImpl<int, std::string> array(entries({{5, "x"}, {2, "y"}, {9, "z"}, {1, "w"}}), service_);
  array.sort(query::IterationType::VALUE, &equal);
  EXPECT_EQ((std::vector<int>{1, 2, 5, 9}), keysOf(array));
}

TEST_F(ResultArrayTest, ComparatorOrdersAndNullValuesComeFirst) {
  LengthComparator byLength;
  EntryArrayImpl<int, std::string> array(entries({{1, "ccc"}, {2, "-"}, {3, "a"}, {4, "-"}, {5, "bb"}}),
                                         service_);
  // Two null values compare as -1 whichever is on the left, so this comparator cannot order keys 2
  // and 4 itself. They still come out by key, followed by the lengths 1, 2 and 3 of keys 3, 5 and
  // 1.
  array.sort(query::IterationType::VALUE, &byLength);
  EXPECT_EQ((std::vector<int>{2, 4, 3, 5, 1}), keysOf(array));
  EXPECT_EQ(nullptr, array.getValue(0));
  EXPECT_EQ("ccc", *array.getValue(4));
}

TEST_F(ResultArrayTest, InconsistentComparatorsStayInBoundsAndKeepEveryEntry) {
  for (int answer : {-1, 1}) {
    // Handing such answers to std::sort directly would be undefined behaviour and could run
    // outside the range, so the array's sort has to cope with them itself.
    ConstantComparator inconsistent(answer);
    std::vector<std::pair<int, std::string> > input;
    for (int i = 0; i < 100; ++i) input.push_back({i, i % 7 == 0 ? "-" : std::to_string(i)});
    EntryArrayImpl<int, std::string> array(entries(input), service_);
    array.sort(query::IterationType::VALUE, &inconsistent);
    std::vector<int> keys = keysOf(array);
    // The order these answers lead to is not fixed here. Sorting the keys afterwards checks only
    // that no entry was lost or doubled.
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, keys[i]) << "answer " << answer;
    // The multiples of 7 from 0 to 98 make 15 null values. This comparator ignores its arguments,
    // so it is the sort that puts them first, whichever answer is given.
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(nullptr, array.getValue(i)) << "null values first";
  }
}

// Throws on the third comparison.
class ThrowingComparator : public util::Comparator<EntryRef> {
 public:
  int compare(const EntryRef&, const EntryRef&) const override {
    if (++calls_ == 3) throw std::runtime_error("comparator failed");
    return -1;
  }

 private:
  // Mutable because compare is const but has to count its calls.
  mutable int calls_ = 0;
};

TEST_F(ResultArrayTest, AFailingComparatorLeavesTheOrderUnchanged) {
  ThrowingComparator failing;
  EntryArrayImpl<int, std::string> array(entries({{4, "a"}, {3, "b"}, {2, "c"}, {1, "d"}}), service_);
  // Ordering four entries takes at least three comparisons, so the throw is reached after two
  // answers have already been used. The exception has to reach the caller with the entries still
  // in arrival order.
  EXPECT_THROW(array.sort(query::IterationType::VALUE, &failing), std::runtime_error);
  EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), keysOf(array));
}

TEST_F(ResultArrayTest, EqualValuesGoByKey) {
  // Equal values are ordered by key, whatever their arrival order.
  EntryArrayImpl<int, std::string> array(entries({{3, "same"}, {1, "same"}, {2, "a"}}), service_);
  // Key 3 arrives before key 1 with the same value, so keeping arrival order for ties would give
  // 2, 3, 1 instead.
  array.sort(query::IterationType::VALUE);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), keysOf(array));
}

}  // namespace
}  // namespace impl
}  // namespace client
}  // namespace korvane
