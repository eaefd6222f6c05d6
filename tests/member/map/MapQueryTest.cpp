// IMap map-wide, bulk and query operations end to end: every predicate class, SQL over identified values,
// portable values in queries, interceptors, the raw-pointer adaptor and getAll/putAll by partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvane/client/adaptor/RawPointerMap.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/query/AndPredicate.h"
#include "korvane/client/query/BetweenPredicate.h"
#include "korvane/client/query/EqualPredicate.h"
#include "korvane/client/query/FalsePredicate.h"
#include "korvane/client/query/GreaterLessPredicate.h"
#include "korvane/client/query/ILikePredicate.h"
#include "korvane/client/query/InPredicate.h"
#include "korvane/client/query/InstanceOfPredicate.h"
#include "korvane/client/query/LikePredicate.h"
#include "korvane/client/query/NotEqualPredicate.h"
#include "korvane/client/query/NotPredicate.h"
#include "korvane/client/query/OrPredicate.h"
#include "korvane/client/query/QueryConstants.h"
#include "korvane/client/query/RegexPredicate.h"
#include "korvane/client/query/SqlPredicate.h"
#include "korvane/client/query/TruePredicate.h"
#include "member/codec/MemberCodecs.h"
#include "member/map/MapTestTypes.h"
#include "member/server/Script.h"
#include "member/service/MapStore.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

using namespace query;  // NOLINT: the predicate kinds read better unqualified here

using MapQueryTest = MapFixture;

// Attribute names shared by predicates and SQL: "__key" reads the entry's key and "this" its whole
// value. The SQL strings further down spell out the same names by hand, so the two have to stay in
// step.
const char* const kKey = "__key";
const char* const kThis = "this";

// Takes its argument by value and hands back the ordered copy. The tests compare exact lists,
// while the order in which a map returns its keys or values is nothing they rely on. Pairs order
// by key first, then by value.
template <typename T>
std::vector<T> sorted(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Both ends are included and `from` must be even for the result to be even. With values stored as
// twice the key, keys a to b correspond to evens(2a, 2b); a `from` above `to` gives an empty list.
std::vector<int> evens(int from, int to) {
  std::vector<int> out;
  for (int v = from; v <= to; v += 2) out.push_back(v);
  return out;
}

// Builds a new object on each call because NotPredicate and the add() calls below take over the
// pointer they are given. Both bounds count: keys 5 to 10 are six entries, with values 10, 12, 14,
// 16, 18 and 20.
std::unique_ptr<Predicate> between5To10() {
  return std::unique_ptr<Predicate>(new BetweenPredicate<int>(kKey, 5, 10));
}
// The same three numbers select different entries by attribute. As keys they find values 8, 20 and
// 38; as values they find 4 and 10, since 19 is odd and no stored value is odd.
std::unique_ptr<Predicate> in4_10_19(const char* attribute) {
  return std::unique_ptr<Predicate>(new InPredicate<int>(attribute, std::vector<int>{4, 10, 19}));
}

// Follows one map from empty to filled, evicted and cleared, so each expectation depends on the
// calls before it.
TEST_P(MapQueryTest, MapWideOperations) {
  IMap<int, std::string> m = map<int, std::string>("wide");
  EXPECT_TRUE(m.isEmpty());
  EXPECT_EQ(0, m.size());
  for (int i = 0; i < 5; ++i) m.put(i, "v" + std::to_string(i));
  EXPECT_FALSE(m.isEmpty());
  EXPECT_EQ(5, m.size());
  EXPECT_TRUE(m.containsValue("v3"));
  EXPECT_FALSE(m.containsValue("v9"));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), sorted(m.keySet()));
  EXPECT_EQ((std::vector<std::string>{"v0", "v1", "v2", "v3", "v4"}), sorted(m.values()));
  // Sorting the pairs puts key 2 at index 2, which the check on entries[2] needs.
  std::vector<std::pair<int, std::string> > entries = sorted(m.entrySet());
  ASSERT_EQ(5u, entries.size());
  EXPECT_EQ(std::make_pair(2, std::string("v2")), entries[2]);
  m.flush();
  m.addIndex("this", true);
  // The lock on key 0 must be in place before evictAll: it is what leaves one of the five entries
  // behind. It is released again before the clear, which is then expected to empty the map.
  m.lock(0);
  m.evictAll();
  EXPECT_EQ((std::vector<int>{0}), m.keySet()) << "evictAll keeps locked entries";
  m.unlock(0);
  m.clear();
  EXPECT_TRUE(m.isEmpty());
  EXPECT_TRUE(m.values().empty());
}

// Registers one identified and one portable object, so both kinds of serialization reach the
// member as interceptors. The member's own count is read, not anything the client keeps.
TEST_P(MapQueryTest, InterceptorsAreStoredAndRemoved) {
  IMap<int, int> m = map<int, int>("intercepted");
  Person identified("interceptor", true, 1);
  Employee portable("interceptor", 2);
  const std::string first = m.addInterceptor(identified);
  const std::string second = m.addInterceptor(portable);
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, cluster().maps().interceptorCount("intercepted"));
  m.removeInterceptor(first);
  // An unknown id is accepted without an exception and changes nothing: the count goes from 2 to 1
  // through the first removal and stays there.
  m.removeInterceptor("unknown");
  EXPECT_EQ(1u, cluster().maps().interceptorCount("intercepted"));
}

// Checks bulk operations by their results and then by the requests the members journaled, which
// show how putAll splits its entries.
TEST_P(MapQueryTest, PutAllAndGetAllGoByPartition) {
  IMap<int, int> m = map<int, int>("bulk");
  // The baseline is taken before any bulk call. The loops below start at this index, so they look
  // at no request journaled earlier.
  const size_t putsBefore = cluster().journal().ofType(0x0130).size();
  m.putAll(std::map<int, int>());
  std::set<int> none;
  EXPECT_TRUE(m.getAll(none).empty());
  EXPECT_EQ(putsBefore, cluster().journal().ofType(0x0130).size()) << "nothing is sent for nothing";

  std::map<int, int> entries;
  for (int i = 0; i < 60; ++i) entries[i] = i * 10;
  m.putAll(entries);
  EXPECT_EQ(60, m.size());
  // Keys 100 and 200 lie outside the stored range of 0 to 59. They have to be absent from the
  // result, not present with a default value, so six requested keys give four entries.
  std::set<int> keys{1, 7, 33, 59, 100, 200};
  std::map<int, int> found = m.getAll(keys);
  EXPECT_EQ((std::map<int, int>{{1, 10}, {7, 70}, {33, 330}, {59, 590}}), found);

  std::vector<testmember::JournalEntry> requests = cluster().journal().ofType(0x0130);
  EXPECT_GT(requests.size() - putsBefore, 1u) << "one request per partition";
  std::set<int32_t> partitions;
  for (size_t i = putsBefore; i < requests.size(); ++i) {
    // insert() reports false in `second` for a partition already in the set, so a second request
    // for the same partition fails here.
    EXPECT_TRUE(partitions.insert(requests[i].framePartitionId).second) << "each partition once";
    // The order is asserted for a single member, whose journal holds one sequence of arrivals. The
    // test on i keeps requests[i - 1] from reaching back to a request from before the baseline.
    if (members() == 1 && i > putsBefore) {
      EXPECT_LT(requests[i - 1].framePartitionId, requests[i].framePartitionId) << "sent in ascending partitions";
    }
  }
  // In the smart shapes the member that received a request must own the partition named in its
  // frame. The other shapes make no such demand here.
  if (smart()) {
    for (size_t i = putsBefore; i < requests.size(); ++i) {
      EXPECT_EQ(cluster().partitionOwner(requests[i].framePartitionId), requests[i].member)
          << "sent to the owner";
    }
  }
}

// Runs a table of predicates over one data set, each through the value, raw-pointer, key and entry
// queries.
TEST_P(MapQueryTest, EveryPredicateClassOverIntegers) {
  IMap<int, int> m = map<int, int>("ints");
  adaptor::RawPointerMap<int, int> raw(m);
  // Values are twice their keys, so a predicate applied to the wrong attribute picks other
  // entries: 8 as a value belongs to key 4, while key 8 holds 16.
  for (int i = 0; i < 20; ++i) m.put(i, 2 * i);
  std::vector<int> all = evens(0, 38);

  // `make` is a factory, not a finished predicate, because each case needs a new object for each
  // of its four queries. `values` must be in ascending order, as it is compared with sorted
  // results.
  struct Case {
    std::string name;
    std::function<std::unique_ptr<Predicate>()> make;
    std::vector<int> values;
  };
  // GreaterLessPredicate's two flags mean "inclusive" and "less". Thus (10, true, true) on the
  // value gives 0 to 10, and (7, false, true) on the key takes keys 0 to 6, values 0 to 12. At
  // least 15 starts at 16, the next even value, and keys above 5 start at 6, value 12.
  const std::vector<Case> cases = {
      {"equal key", [] { return std::unique_ptr<Predicate>(new EqualPredicate<int>(kKey, 5)); }, {10}},
      {"equal value", [] { return std::unique_ptr<Predicate>(new EqualPredicate<int>(kThis, 8)); }, {8}},
      {"equal none", [] { return std::unique_ptr<Predicate>(new EqualPredicate<int>(kKey, 20)); }, {}},
      {"not equal", [] { return std::unique_ptr<Predicate>(new NotEqualPredicate<int>(kThis, 8)); },
       [&] {
         // The lambda is called on the spot, so the case holds a plain list. The find must
         // succeed, since erasing end() is undefined; 8 is present as the value of key 4.
         std::vector<int> v = all;
         v.erase(std::find(v.begin(), v.end(), 8));
         return v;
       }()},
      {"true", [] { return std::unique_ptr<Predicate>(new TruePredicate()); }, all},
      {"false", [] { return std::unique_ptr<Predicate>(new FalsePredicate()); }, {}},
      {"between", between5To10, evens(10, 20)},
      {"between none",
       [] { return std::unique_ptr<Predicate>(new BetweenPredicate<int>(kKey, 20, 30)); },
       {}},
      {"at most 10",
       [] { return std::unique_ptr<Predicate>(new GreaterLessPredicate<int>(kThis, 10, true, true)); },
       evens(0, 10)},
      {"key below 7",
       [] { return std::unique_ptr<Predicate>(new GreaterLessPredicate<int>(kKey, 7, false, true)); },
       evens(0, 12)},
      {"at least 15",
       [] { return std::unique_ptr<Predicate>(new GreaterLessPredicate<int>(kThis, 15, true, false)); },
       evens(16, 38)},
      {"key above 5",
       [] { return std::unique_ptr<Predicate>(new GreaterLessPredicate<int>(kKey, 5, false, false)); },
       evens(12, 38)},
      {"in keys", [] { return in4_10_19(kKey); }, {8, 20, 38}},
      {"in values", [] { return in4_10_19(kThis); }, {4, 10}},
      {"instance of Integer",
       [] { return std::unique_ptr<Predicate>(new InstanceOfPredicate("java.lang.Integer")); }, all},
      {"instance of String",
       [] { return std::unique_ptr<Predicate>(new InstanceOfPredicate("java.lang.String")); },
       {}},
      {"not", [] { return std::unique_ptr<Predicate>(new NotPredicate(between5To10())); },
       [] {
         // The complement of keys 5 to 10: keys 0 to 4 give 0 to 8, and keys 11 to 19 give 22 to
         // 38.
         std::vector<int> v = evens(0, 8);
         std::vector<int> high = evens(22, 38);
         v.insert(v.end(), high.begin(), high.end());
         return v;
       }()},
      {"and",
       [] {
         // The parts look at different attributes. The key range allows values 10 to 20, the list
         // allows values 4 and 10, and 10 alone meets both.
         std::unique_ptr<AndPredicate> p(new AndPredicate());
         p->add(between5To10()).add(in4_10_19(kThis));
         return std::unique_ptr<Predicate>(p.release());
       },
       {10}},
      {"or",
       [] {
         // The union of the same two parts: 10 to 20 from the key range plus 4 from the list.
         // Value 10 matches both yet appears once, and 19 matches no entry.
         std::unique_ptr<OrPredicate> p(new OrPredicate());
         p->add(between5To10()).add(in4_10_19(kThis));
         return std::unique_ptr<Predicate>(p.release());
       },
       {4, 10, 12, 14, 16, 18, 20}},
      {"sql between",
       [] { return std::unique_ptr<Predicate>(new SqlPredicate("__key BETWEEN 4 and 7")); },
       {8, 10, 12, 14}},
      {"sql comparisons",
       [] {
         // The first half gives 30 to 38. In the second, keys 0 and 1 hold values 0 and 2, and NOT
         // drops the 0, which leaves 2.
         return std::unique_ptr<Predicate>(new SqlPredicate("this >= 30 OR (__key < 2 AND NOT this = 0)"));
       },
       {2, 30, 32, 34, 36, 38}},
      {"sql in", [] { return std::unique_ptr<Predicate>(new SqlPredicate("__key IN (1, 2, 99)")); }, {2, 4}},
  };
  // Values are compared in full, keys and entries by count. Each entry has its own value, so the
  // number of expected values is also the number of matching entries.
  for (const Case& c : cases) {
    EXPECT_EQ(c.values, sorted(m.values(*c.make()))) << c.name;
    std::unique_ptr<DataArray<int> > array = raw.values(*c.make());
    std::vector<int> rawValues;
    // get() yields a pointer to an element of the array; the int is copied out so that rawValues
    // can be sorted apart from it.
    for (size_t i = 0; i < array->size(); ++i) rawValues.push_back(*array->get(i));
    EXPECT_EQ(c.values, sorted(rawValues)) << c.name << " (raw)";
    EXPECT_EQ(c.values.size(), m.keySet(*c.make()).size()) << c.name;
    EXPECT_EQ(c.values.size(), m.entrySet(*c.make()).size()) << c.name;
  }
}

// Each key is "k-" plus its value, so a pattern meant for one attribute does not match the other
// by accident.
TEST_P(MapQueryTest, TextPredicates) {
  IMap<std::string, std::string> m = map<std::string, std::string>("StringMap");
  EXPECT_TRUE(m.values(LikePredicate(kThis, "value1")).empty()) << "nothing in the map yet";
  for (const char* v : {"value1", "value2", "VALUE12", "other"}) m.put(std::string("k-") + v, v);
  // Without wildcards the pattern has to match the whole text, in the same case: neither "VALUE12"
  // nor "value2" qualifies.
  EXPECT_EQ((std::vector<std::string>{"value1"}), m.values(LikePredicate(kThis, "value1")));
  // "value2" drops out for want of a 1. The capitals come first in the expected list because
  // std::string compares by character code, where 'V' is below 'v'.
  EXPECT_EQ((std::vector<std::string>{"VALUE12", "value1"}),
            sorted(m.values(ILikePredicate(kThis, "%VALue%1%"))));
  EXPECT_EQ((std::vector<std::string>{"VALUE12", "value2"}),
            sorted(m.values(ILikePredicate(kThis, "%VAL%2%"))));
  // Unlike ILIKE, the regular expression respects case. "VALUE12" contains a 2 but not "value",
  // and "value1" has no 2.
  EXPECT_EQ((std::vector<std::string>{"value2"}), m.values(RegexPredicate(kThis, ".*value.*2.*")));
  // '_' stands for exactly one character, here the t of "other", and '%' takes the remaining "er".
  EXPECT_EQ((std::vector<std::string>{"k-other"}), m.keySet(LikePredicate(kKey, "k-o_h%")));
}

// Attributes such as name, age and male are resolved by the member from the identified Person,
// through predicates and SQL alike.
TEST_P(MapQueryTest, SqlOverIdentifiedValues) {
  IMap<std::string, Person> m = map<std::string, Person>("personMap");
  const std::vector<Person> people = {Person("Peter", true, 36),  Person("Roze", true, 50),
                                      Person("Marry", false, 20), Person("Mike", true, 35),
                                      Person("Rob", true, 60),    Person("Duvi", false, 43)};
  for (size_t i = 0; i < people.size(); ++i) m.put(std::to_string(i + 1), people[i]);
  // Reduces people to their sorted names, so the expectations depend neither on the order of the
  // answer nor on the other fields.
  auto names = [](const std::vector<Person>& found) {
    std::vector<std::string> out;
    for (const Person& p : found) out.push_back(p.name());
    return sorted(out);
  };
  // The text operand stands without quotes, and "==" is accepted as well as the single "=" used
  // for male below.
  EXPECT_EQ((std::vector<std::string>{"Peter"}), names(m.values(SqlPredicate("name == Peter"))));
  EXPECT_EQ((std::vector<std::string>{"Duvi", "Marry", "Mike", "Rob", "Roze"}),
            names(m.values(SqlPredicate("name != Peter"))));
  EXPECT_EQ((std::vector<std::string>{"Peter"}),
            names(m.values(SqlPredicate("name == Peter AND age == 36"))));
  EXPECT_TRUE(m.values(SqlPredicate("name == Peter AND age == 37")).empty());
  EXPECT_EQ((std::vector<std::string>{"Duvi", "Marry"}), names(m.values(SqlPredicate("male = false"))));
  // Both flags are false, so the bound is strict and upward: 43, 50 and 60 pass, while 36, 35 and
  // 20 do not.
  EXPECT_EQ((std::vector<std::string>{"Duvi", "Rob", "Roze"}),
            names(m.values(GreaterLessPredicate<int>("age", 40, false, false))));
  EXPECT_EQ((std::vector<std::string>{"Mike"}), names(m.values(EqualPredicate<std::string>("name", "Mike"))));
  EXPECT_EQ((std::vector<std::string>{"Marry", "Mike"}), names(m.values(SqlPredicate("name LIKE 'M%'"))));
}

// The attributes "n" and "a" are the field names Employee::writePortable writes. Renaming a field
// there breaks these queries.
TEST_P(MapQueryTest, PortableValuesAreQueriedByFieldName) {
  IMap<int, Employee> m = map<int, Employee>("employees");
  m.put(3, Employee("oscar", 35));
  m.put(4, Employee("nina", 21));
  m.put(5, Employee("kurt", 25));
  m.put(6, Employee("ali", 33));
  EXPECT_EQ((std::vector<int>{4}), m.keySet(EqualPredicate<int>("a", 21)));
  // Ages 35 and 33 pass, under keys 3 and 6; 21 and 25 do not.
  EXPECT_EQ((std::vector<int>{3, 6}), sorted(m.keySet(SqlPredicate("a > 30"))));
  EXPECT_EQ((std::vector<int>{5}), m.keySet(SqlPredicate("n = kurt")));
  // "oscar", "nina" and "ali" contain an a and "kurt" does not, so key 5 is missing.
  EXPECT_EQ((std::vector<int>{3, 4, 6}), sorted(m.keySet(RegexPredicate("n", ".*a.*"))));
  EXPECT_EQ(4u, m.values(InstanceOfPredicate("Employee")).size());
}

// Both texts fail when the member parses them: one has an unknown operator, the other a BETWEEN
// without its upper bound. The error comes back to the caller as a QueryException, and the size()
// call then shows that the connection still answers.
TEST_P(MapQueryTest, AnUnparsableQueryIsTheMembersError) {
  IMap<int, int> m = map<int, int>("bad");
  m.put(1, 1);
  EXPECT_THROW(m.values(SqlPredicate("this === 1")), exception::QueryException);
  EXPECT_THROW(m.values(SqlPredicate("this BETWEEN 1")), exception::QueryException);
  EXPECT_EQ(1, m.size()) << "the client stays usable";
}

// The adaptor wraps the map and returns owning pointers, where an empty pointer means there was no
// value. The first put therefore gives an empty one and the second the replaced "one".
TEST_P(MapQueryTest, RawPointerAdaptor) {
  IMap<int, std::string> m = map<int, std::string>("raw");
  adaptor::RawPointerMap<int, std::string> raw(m);
  EXPECT_FALSE(raw.put(1, "one"));
  std::unique_ptr<std::string> old = raw.put(1, "uno");
  ASSERT_TRUE(old);
  EXPECT_EQ("one", *old);
  raw.put(2, "two");
  std::unique_ptr<DataArray<std::string> > values = raw.values();
  ASSERT_EQ(2u, values->size());
  const std::string* first = values->get(0);
  // get() and operator[] have to return the same object, not two copies of it. release() then
  // passes that very object to the caller, which the address comparison below confirms.
  EXPECT_EQ(first, (*values)[0]);
  std::unique_ptr<std::string> released = values->release(0);
  EXPECT_EQ(first, released.get());
  std::unique_ptr<EntryArray<int, std::string> > entries = raw.entrySet();
  ASSERT_EQ(2u, entries->size());
  // Ordering by key fixes the positions the next checks use: index 0 is key 1 and index 1 is key
  // 2.
  entries->sort(IterationType::KEY);
  EXPECT_EQ(1, *entries->getKey(0));
  EXPECT_EQ("two", *entries->getValue(1));
  EXPECT_EQ("uno", *raw.get(1));
}

// The member's usual answers are replaced by scripted ones, so nothing is put into the map. The
// handlers must be installed before the queries are sent.
TEST_P(MapQueryTest, NullBlobsInAnswersBecomeDefaultElements) {
  // A blob of type 0 without content stands for null. Each handler captures its own copy, so it
  // does not depend on this local.
  const testmember::Bytes nullBlob = testmember::blob(0, testmember::Bytes());
  cluster().script().onRequest(0x0128, [nullBlob](testmember::RequestContext& ctx) {
    testmember::codec::DataListResponse r;
    r.response = {testmember::intBlob(7), nullBlob};
    ctx.reply(r);
  });
  cluster().script().onRequest(0x0129, [nullBlob](testmember::RequestContext& ctx) {
    testmember::codec::EntryListResponse r;
    r.response = {{testmember::intBlob(2), nullBlob}};
    ctx.reply(r);
  });
  IMap<int, int> m = map<int, int>("nulls");
  // The null element becomes int's default 0 and keeps its place behind the 7. In the entry answer
  // below, key 2 likewise gets the value 0.
  EXPECT_EQ((std::vector<int>{7, 0}), m.values()) << "nothing is skipped";
  EXPECT_EQ((std::vector<std::pair<int, int> >{{2, 0}}), m.entrySet());
}

// Repeats each test above for each cluster shape; smart() and members() tell a test which one it
// is running against.
INSTANTIATE_TEST_SUITE_P(Shapes, MapQueryTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
