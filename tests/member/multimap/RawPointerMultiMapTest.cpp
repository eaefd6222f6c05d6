// The raw-pointer multimap adaptor end to end: owned arrays over the replies, elements deserialized on first
// access, the sample program's sequence of calls, and null elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/adaptor/RawPointerMultiMap.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "member/codec/MemberCodecs.h"
#include "member/multimap/MultiMapFixture.h"
#include "member/server/Script.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using RawPointerMultiMapTest = MultiMapFixture;
// Puts the raw-pointer adaptor over a typed multimap and checks what its arrays own, when an
// element pointer stays the same and where null pointers appear. Calls go from the adaptor through
// the multimap to the test cluster, and the replies come back as arrays held by unique_ptr, whose
// elements are read by index. Two tests use what the members really store; the last one scripts
// the replies, to place null blobs at known positions.
typedef adaptor::RawPointerMultiMap<std::string, std::string> Adaptor;

// Copies every element out of the array, so the result stays valid after the array is gone. A null
// element becomes the text "NULL", which lets a whole array be compared in one step.
std::vector<std::string> texts(DataArray<std::string>& array) {
  std::vector<std::string> out;
  for (size_t i = 0; i < array.size(); ++i) {
    const std::string* element = array.get(i);
    out.push_back(element != nullptr ? *element : "NULL");
  }
  return out;
}

TEST_P(RawPointerMultiMapTest, LoadsListsAndAddsASecondValue) {
  MultiMap<std::string, std::string> m = multiMap<std::string, std::string>("multimap");
  Adaptor raw(m);
  EXPECT_TRUE(raw.put("1", "Tokyo"));
  EXPECT_TRUE(raw.put("2", "Paris"));
  EXPECT_TRUE(raw.put("3", "New York"));

  std::unique_ptr<DataArray<std::string> > values = raw.values();
  std::unique_ptr<EntryArray<std::string, std::string> > entries = raw.entrySet();
  ASSERT_EQ(3u, values->size());
  ASSERT_EQ(3u, entries->size());
  std::vector<std::pair<std::string, std::string> > pairs;
  for (size_t i = 0; i < entries->size(); ++i) {
    // Both pointers are checked first because a null key or value would be dereferenced two lines
    // further down.
    ASSERT_NE(nullptr, entries->getKey(i));
    ASSERT_NE(nullptr, entries->getValue(i));
    pairs.push_back(std::make_pair(*entries->getKey(i), *entries->getValue(i)));
  }
  // The entries are sorted by key and then value, so the test does not depend on the order in
  // which the members list them.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(
      (std::vector<std::pair<std::string, std::string> >{{"1", "Tokyo"}, {"2", "Paris"}, {"3", "New York"}}),
      pairs);

  EXPECT_TRUE(raw.put("1", "Istanbul"));
  // The assignment destroys the array fetched earlier; element pointers taken from it must not be
  // used after this.
  values = raw.get("1");
  EXPECT_EQ((std::vector<std::string>{"Tokyo", "Istanbul"}), texts(*values));
  // An absent key gives an array of size 0, not a null pointer, so the result can be dereferenced
  // without a check.
  EXPECT_EQ(0u, raw.get("none")->size());
  // Index 0 is already out of range in an empty array, which is reported by an exception and not
  // by a null pointer.
  EXPECT_THROW(raw.get("none")->get(0), exception::IllegalArgumentException);
}

TEST_P(RawPointerMultiMapTest, ArraysCacheElementsAndHandThemOver) {
  MultiMap<std::string, std::string> m = multiMap<std::string, std::string>("cache");
  Adaptor raw(m);
  raw.put("k", "v");
  std::unique_ptr<DataArray<std::string> > values = raw.get("k");
  const std::string* first = values->get(0);
  ASSERT_NE(nullptr, first);
  // Compares addresses, not texts: get and the index operator must return the same object.
  EXPECT_EQ(first, (*values)[0]) << "deserialized once, then cached";
  // After the release the caller owns the object and the array no longer does.
  std::unique_ptr<std::string> released = values->release(0);
  ASSERT_TRUE(released);
  EXPECT_EQ("v", *released);
  // The slot is filled again on the next access, so releasing an element does not make it
  // unreadable.
  ASSERT_NE(nullptr, values->get(0));
  EXPECT_EQ("v", *values->get(0)) << "made again after the release";
  std::unique_ptr<EntryArray<std::string, std::string> > entries = raw.entrySet();
  std::unique_ptr<std::string> value = entries->releaseValue(0);
  ASSERT_TRUE(value);
  EXPECT_EQ("v", *value);
}

TEST_P(RawPointerMultiMapTest, NullElementsAreNullPointers) {
  // No put is needed in this test, since both replies are written by hand.
  cluster().script().onRequest(0x0202, [](testmember::RequestContext& ctx) {
    testmember::codec::DataListResponse r;
    r.response = {testmember::stringBlob("Tokyo"), testmember::Bytes()};
    ctx.reply(r);
  });
  cluster().script().onRequest(0x0206, [](testmember::RequestContext& ctx) {
    testmember::codec::EntryListResponse r;
    // The first entry lacks its key and the second its value, so each side is tested for null on
    // its own.
    r.response = {{testmember::Bytes(), testmember::stringBlob("x")},
                  {testmember::stringBlob("1"), testmember::Bytes()}};
    ctx.reply(r);
  });
  MultiMap<std::string, std::string> m = multiMap<std::string, std::string>("nulls");
  Adaptor raw(m);
  std::unique_ptr<DataArray<std::string> > values = raw.get("1");
  EXPECT_EQ((std::vector<std::string>{"Tokyo", "NULL"}), texts(*values));
  std::unique_ptr<EntryArray<std::string, std::string> > entries = raw.entrySet();
  ASSERT_EQ(2u, entries->size());
  EXPECT_EQ(nullptr, entries->getKey(0));
  EXPECT_EQ(nullptr, entries->getValue(1));
  // A null on one side must not hide the other: entry 1 has no value but still has its key.
  ASSERT_NE(nullptr, entries->getKey(1));
  EXPECT_EQ("1", *entries->getKey(1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RawPointerMultiMapTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
