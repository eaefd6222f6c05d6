// Predicates as the test member evaluates them: read from their identified form (factory -32), or parsed
// from the small SQL subset; matched against decoded entries; and the ordering and page cut of paging
// predicates.
#ifndef KORVANE_TESTMEMBER_SERVICE_MAPPREDICATE_H_
#define KORVANE_TESTMEMBER_SERVICE_MAPPREDICATE_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "member/service/ObjectReader.h"
#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// A predicate the member cannot read or parse; answered with error 42 (QueryException).
class QueryError : public std::runtime_error {
 public:
  explicit QueryError(const std::string& what) : std::runtime_error(what) {}
};

// Class ids of factory -32.
enum PredicateClass : int32_t {
  kSql = 0,
  kAnd = 1,
  kBetween = 2,
  kEqual = 3,
  kGreaterLess = 4,
  kLike = 5,
  kILike = 6,
  kIn = 7,
  kInstanceOf = 8,
  kNotEqual = 9,
  kNot = 10,
  kOr = 11,
  kRegex = 12,
  kFalse = 13,
  kTrue = 14,
  kPaging = 15,
};

struct MemberPredicate {
  struct Anchor {
    int32_t page = 0;
    SerializedValue key;
    SerializedValue value;
  };

  int32_t classId = kTrue;
  std::string attribute;
  // Like, ILike and Regex pattern; InstanceOf class name; the SQL text.
  std::string text;
  // Equal, NotEqual, GreaterLess: the value; Between: from, to; In: the list.
  std::vector<SerializedValue> values;
  bool equal = false;
  bool less = false;
  // And, Or: the children; Not and Sql: one child (Sql: the parsed text); Paging: the inner predicate or
  // none.
  std::vector<std::shared_ptr<const MemberPredicate> > children;
  // Paging only.
  bool hasComparator = false;
  int32_t comparatorFactoryId = 0;
  int32_t comparatorClassId = 0;
  int32_t page = 0;
  int32_t pageSize = 0;
  std::string iterationType;
  std::vector<Anchor> anchors;
};

typedef std::shared_ptr<const MemberPredicate> PredicatePtr;

// Reads a predicate blob (hash word, type id -2, the identified form). QueryError when it is not one.
PredicatePtr readPredicateBlob(const Bytes& blob);
// Parses the SQL subset: comparisons (= == != <> < <= > >=), BETWEEN, IN, LIKE, ILIKE, REGEX, AND, OR, NOT,
// parentheses; case-insensitive keywords; quoted or unquoted literals. QueryError when it cannot.
PredicatePtr parseSql(const std::string& sql);

// Whether the entry matches. A missing attribute or a null value never matches a comparison.
bool matches(const MemberPredicate& predicate, const SerializedValue& key, const SerializedValue& value);

// One entry of a query answer, decoded once.
struct QueryEntry {
  Bytes keyBlob;
  Bytes valueBlob;
  SerializedValue key;
  SerializedValue value;
};

// A paging answer: the entries matching the inner predicate, ordered (comparator, else by value for VALUE
// and by key otherwise; ties by key), and of those only the ones strictly after the nearest anchor.
std::vector<QueryEntry> pagingAnswer(const MemberPredicate& paging, std::vector<QueryEntry> entries);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_MAPPREDICATE_H_
