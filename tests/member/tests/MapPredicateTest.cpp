// The member's predicate evaluation: the SQL subset and the attribute rules, on decoded values.
#include "member/service/MapPredicate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Parses SQL text into a predicate and evaluates it against a decoded key and value, without a
// cluster or any frames. The value is an object with the fields name and age made by this helper,
// while __key in the text refers to the key. Text that cannot be parsed throws, whereas a
// well-formed comparison that makes no sense for the value simply does not match. The last test
// covers the decoding of blobs into such values.
SerializedValue person(const std::string& name, int age) {
  SerializedValue v;
  v.kind = SerializedValue::Kind::kObject;
  v.fields["name"] = SerializedValue::ofString(name);
  v.fields["age"] = SerializedValue::ofInteger(age);
  return v;
}

bool sql(const std::string& text, const SerializedValue& key, const SerializedValue& value) {
  return matches(*parseSql(text), key, value);
}

TEST(MapPredicateTest, SqlSubset) {
  const SerializedValue key = SerializedValue::ofInteger(5);
  const SerializedValue peter = person("Peter", 36);
  struct Case {
    std::string text;
    bool expected;
  };
  // Words match with or without quotes, and keywords in either case. A missing attribute fails
  // both == and !=, so != is not just the opposite of ==. A number compared with text such as abc
  // is false and not an error. LIKE heeds case and ILIKE does not.
  const std::vector<Case> cases = {
      {"name == Peter", true},
      {"name = 'Peter'", true},
      {"name != Peter", false},
      {"name <> Mike", true},
      {"name == Peter AND age == 36", true},
      {"name == Peter and age == 37", false},
      {"age > 40 OR name = Peter", true},
      {"NOT (age >= 36)", false},
      {"age BETWEEN 30 AND 40", true},
      {"age not between 30 and 40", false},
      {"__key BETWEEN 4 and 7", true},
      {"__key IN (1, 5, 9)", true},
      {"__key NOT IN (1, 9)", true},
      {"name LIKE 'P_t%'", true},
      {"name LIKE 'p%'", false},
      {"name ILIKE 'p%'", true},
      {"name REGEX 'P.*r'", true},
      {"missing == 1", false},
      {"missing != 1", false},
      {"age == abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, sql(c.text, key, peter)) << c.text;
}

TEST(MapPredicateTest, UnparsableSqlIsAQueryError) {
  // The texts cover an empty predicate, missing operands, unknown operators, an open bracket or
  // quote, and words left over after a complete comparison.
  for (const char* text : {"", "name ==", "name === Peter", "(age > 1", "age BETWEEN 1", "age IN 1",
                           "age ? 1", "name == 'open", "age > 1 extra"}) {
    EXPECT_THROW(parseSql(text), QueryError) << text;
  }
}

TEST(MapPredicateTest, DecodesBuiltInBlobs) {
  EXPECT_EQ(7, decodeBlob(intBlob(7)).integer);
  EXPECT_EQ("java.lang.Integer", typeNameOf(decodeBlob(intBlob(7))));
  EXPECT_EQ("héllo", decodeBlob(stringBlob("héllo")).text);
  // An unknown type id gives an opaque value and no exception. The same goes for the next blob,
  // whose string claims 9 bytes while only one follows.
  EXPECT_EQ(SerializedValue::Kind::kOpaque, decodeBlob(blob(-99, Bytes(3, 0))).kind);
  EXPECT_EQ(SerializedValue::Kind::kOpaque, decodeBlob(blob(-11, Bytes{0, 0, 0, 9, 'a'})).kind)
      << "a string longer than its blob";
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
