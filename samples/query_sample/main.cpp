// query_sample: predicate and paging-predicate queries of maps in three runs, each with a client of its own;
// only the first run prints its results.
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Employee.h"
#include "EmployeeEntryComparator.h"
#include "PredicateMember.h"
#include "korvane/client/DataArray.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/adaptor/RawPointerMap.h"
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
#include "korvane/client/query/PagingPredicate.h"
#include "korvane/client/query/QueryConstants.h"
#include "korvane/client/query/RegexPredicate.h"
#include "korvane/client/query/SqlPredicate.h"
#include "korvane/client/query/TruePredicate.h"
#include "korvane/util/Util.h"

namespace {

using korvane::client::DataArray;
using korvane::client::IMap;
using korvane::client::adaptor::RawPointerMap;
using korvane::client::examples::criteriaapi::Employee;
using korvane::client::examples::criteriaapi::EmployeeEntryComparator;
namespace query = korvane::client::query;

// Runs the person queries first, then a series of predicates over an integer map, then paged
// queries. In the second run each predicate comes from a maker function, so the typed map and the
// raw-pointer map are each queried with a fresh object. The paged queries work the other way: one
// predicate object is kept and moved from page to page between calls.
typedef std::unique_ptr<query::Predicate> PredicatePtr;
// Each query gets a predicate made anew for it.
typedef std::function<PredicatePtr()> PredicateMaker;

// Used alone and also inside the NOT, AND and OR predicates. Those take the pointer over, so each
// use needs a new object.
PredicatePtr between5And10() {
  return PredicatePtr(new query::BetweenPredicate<int>(query::QueryConstants::getKeyAttributeName(), 5, 10));
}

// Against the map filled below, where each value is twice its key, 4 is found under key 2 and 10
// under key 5. The 19 matches nothing there, since those values are all even.
PredicatePtr valueIn4_10_19() {
  std::vector<int> values;
  values.push_back(4);
  values.push_back(10);
  values.push_back(19);
  return PredicatePtr(new query::InPredicate<int>(query::QueryConstants::getValueAttributeName(), values));
}

// The answers of the second run are dropped: it shows the calls, not their results.
void typedQuery(IMap<int, int>& map, const PredicateMaker& make) { map.values(*make()); }

void typedQuery(IMap<std::string, std::string>& map, const PredicateMaker& make) { map.values(*make()); }

// The predicate is a temporary that lives until the whole call expression ends, so it outlasts the
// query. The caller owns the returned array.
std::unique_ptr<DataArray<int> > rawQuery(RawPointerMap<int, int>& map, const PredicateMaker& make) {
  return map.values(*make());
}

void queryMapUsingDifferentPredicates() {
  korvane::client::ClientConfig config;
  korvane::client::KorvaneClient client(config);

  IMap<int, int> intMap = client.getMap<int, int>("testValuesWithPredicateIntMap");
  RawPointerMap<int, int> rawMap(intMap);
  // Keys run from 0 to 19 and values are the even numbers 0 to 38, so a query on the key and one
  // on the value pick different entries for the same number.
  for (int i = 0; i < 20; ++i) intMap.put(i, 2 * i);

  intMap.values();
  rawMap.values();

  const char* const key = query::QueryConstants::getKeyAttributeName();
  const char* const value = query::QueryConstants::getValueAttributeName();

  // 1: the typed front end first, then the raw one, whose first element is read twice and taken over.
  PredicateMaker make = [key] { return PredicatePtr(new query::EqualPredicate<int>(key, 5)); };
  typedQuery(intMap, make);
  std::unique_ptr<DataArray<int> > answer = rawQuery(rawMap, make);
  // An empty answer has no element 0 to read. Key 5 was stored with 10, so that is the value
  // expected here; the released element is freed at the end of the block.
  if (answer->size() > 0) {
    answer->get(0);
    (*answer)[0];
    std::unique_ptr<int> first = answer->release(0);
  }

  // 2 to 4: typed, then raw.
  const std::vector<PredicateMaker> typedFirst = {
      [value] { return PredicatePtr(new query::EqualPredicate<int>(value, 8)); },
      [key] { return PredicatePtr(new query::EqualPredicate<int>(key, 20)); },
      [key] { return PredicatePtr(new query::NotEqualPredicate<int>(key, 5)); },
  };
  // Of the entries put above, value 8 belongs to key 4, key 20 matches none because the keys stop
  // at 19, and "not key 5" leaves 19 of the 20.
  for (const PredicateMaker& m : typedFirst) {
    typedQuery(intMap, m);
    rawQuery(rawMap, m);
  }

  // 5 to 20 and 24: raw, then typed.
  char sql[50];
  korvane::util::snprintf(sql, sizeof(sql), "%s BETWEEN 4 and 7", key);
  // The text is copied out of the buffer so that the SQL maker further down can hold a string of
  // its own.
  const std::string sqlText = sql;
  // In the greater-less predicates the first flag includes the bound and the second chooses the
  // lower side: value 10 with true, true means at most 10, while key 5 with false, false means
  // above 5.
  const std::vector<PredicateMaker> rawFirst = {
      [value] { return PredicatePtr(new query::NotEqualPredicate<int>(value, 8)); },
      [] { return PredicatePtr(new query::TruePredicate()); },
      [] { return PredicatePtr(new query::FalsePredicate()); },
      between5And10,
      [key] { return PredicatePtr(new query::BetweenPredicate<int>(key, 20, 30)); },
      [value] { return PredicatePtr(new query::GreaterLessPredicate<int>(value, 10, true, true)); },
      [key] { return PredicatePtr(new query::GreaterLessPredicate<int>(key, 7, false, true)); },
      [value] { return PredicatePtr(new query::GreaterLessPredicate<int>(value, 15, true, false)); },
      [key] { return PredicatePtr(new query::GreaterLessPredicate<int>(key, 5, false, false)); },
      [key] {
        std::vector<int> values;
        values.push_back(4);
        values.push_back(10);
        values.push_back(19);
        return PredicatePtr(new query::InPredicate<int>(key, values));
      },
      valueIn4_10_19,
      [] { return PredicatePtr(new query::InstanceOfPredicate("java.lang.Integer")); },
      [] { return PredicatePtr(new query::InstanceOfPredicate("java.lang.String")); },
      [] { return PredicatePtr(new query::NotPredicate(between5And10())); },
      [] {
        std::unique_ptr<query::AndPredicate> predicate(new query::AndPredicate());
        // Both conditions must hold for one entry. Key 2 has the listed value 4 but lies outside
        // the key range, so it drops out.
        predicate->add(between5And10()).add(valueIn4_10_19());
        return PredicatePtr(std::move(predicate));
      },
      [] {
        std::unique_ptr<query::OrPredicate> predicate(new query::OrPredicate());
        // One condition is enough, so key 2 comes in through its value 4 and key 6 through the key
        // range, though its value 12 is not listed.
        predicate->add(between5And10()).add(valueIn4_10_19());
        return PredicatePtr(std::move(predicate));
      },
  };
  for (const PredicateMaker& m : rawFirst) {
    rawQuery(rawMap, m);
    typedQuery(intMap, m);
  }

  // 21 to 25: raw on the integer map; typed on the (empty) text map, except the SQL query of 24.
  IMap<std::string, std::string> stringMap = client.getMap<std::string, std::string>("StringMap");
  const std::vector<PredicateMaker> textPatterns = {
      [value] { return PredicatePtr(new query::LikePredicate(value, "value1")); },
      [value] { return PredicatePtr(new query::ILikePredicate(value, "%VALue%1%")); },
      [value] { return PredicatePtr(new query::ILikePredicate(value, "%VAL%2%")); },
  };
  for (const PredicateMaker& m : textPatterns) {
    rawQuery(rawMap, m);
    typedQuery(stringMap, m);
  }
  PredicateMaker sqlBetween = [sqlText] { return PredicatePtr(new query::SqlPredicate(sqlText)); };
  rawQuery(rawMap, sqlBetween);
  // The SQL text tests an integer key range, so the typed query goes to the integer map here and
  // not to the text map.
  typedQuery(intMap, sqlBetween);
  PredicateMaker regex = [value] { return PredicatePtr(new query::RegexPredicate(value, ".*value.*2.*")); };
  rawQuery(rawMap, regex);
  typedQuery(stringMap, regex);
}

void queryMapUsingPagingPredicate() {
  korvane::client::ClientConfig config;
  korvane::client::KorvaneClient client(config);

  IMap<int, int> intMap = client.getMap<int, int>("testIntMapValuesWithPagingPredicate");
  for (int i = 0; i < 25; ++i) intMap.put(i, i);

  // Pages 0, 1, 4 and 3 of five values each.
  query::PagingPredicate<int, int> paging(5);
  // The predicate itself carries the current page, so the same object must be passed again after
  // each page change. With the 25 entries put above, pages of five run from 0 to 4.
  intMap.values(paging);
  paging.nextPage();
  intMap.values(paging);
  paging.setPage(4);
  intMap.values(paging);
  paging.previousPage();
  intMap.values(paging);

  // Pages 0, 1 and 2 of the values below 9.
  query::PagingPredicate<int, int> below9(
      PredicatePtr(new query::GreaterLessPredicate<int>(query::QueryConstants::getValueAttributeName(), 9,
                                                        false, true)),
      5);
  // Nine of the values put above lie below 9, namely 0 to 8, so the three pages hold five, four
  // and no values.
  intMap.values(below9);
  below9.nextPage();
  intMap.values(below9);
  below9.nextPage();
  intMap.values(below9);

  IMap<int, Employee> employees = client.getMap<int, Employee>("testComplexObjectWithPagingPredicate");
  employees.put(3, Employee("oscar", 35));
  employees.put(4, Employee("nina", 21));
  employees.put(5, Employee("kurt", 25));
  employees.put(6, Employee("ali", 33));
  employees.put(7, Employee("veli", 44));
  employees.put(8, Employee("greta", 5));

  // Pages 0 and 1 of two employees each, ordered by age on the members and on the client.
  query::PagingPredicate<int, Employee> byAge(
      std::unique_ptr<query::EntryComparator<int, Employee> >(new EmployeeEntryComparator()), 2);
  // By age the six are greta 5, nina 21, kurt 25, ali 33, oscar 35 and veli 44. Page 0 is
  // therefore greta and nina, and page 1 is kurt and ali.
  employees.values(byAge);
  byAge.nextPage();
  employees.values(byAge);
}

}  // namespace

int main() {
  // The runs share no client and use different map names, so none depends on what an earlier one
  // stored.
  PredicateMember predicateMember;
  predicateMember.run();
  queryMapUsingDifferentPredicates();
  queryMapUsingPagingPredicate();
  std::cout << "Finished" << std::endl;
  return 0;
}
