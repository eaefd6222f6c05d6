// Reading, evaluating and ordering predicates on the test member.
#include "member/service/MapPredicate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>

namespace korvane {
namespace testmember {

namespace {
// Turns a predicate blob into a tree of MemberPredicate nodes, evaluates that tree against a
// decoded key and value, and filters and orders entries for paging. readPredicateBlob() builds the
// tree once, checking counts and nesting as it reads; matches() then walks it recursively for each
// entry. Leaf nodes find their attribute with attributeOf() and mostly compare it through
// compareValues(), where values that cannot be compared give no result and so no match.
// pagingAnswer() runs matches() first, sorts what is left and skips past an anchor. Input that
// cannot be read or evaluated is reported as QueryError.
constexpr int32_t kPredicateFactory = -32;
constexpr int32_t kComparatorFactory = 666;
constexpr int32_t kEmployeeComparatorClass = 4;

class PredicateReader {
 public:
  explicit PredicateReader(ObjectReader& in) : in_(in) {}

  // A nested predicate object; null for type id 0.
  PredicatePtr readObject() {
    // Bounds the recursion: 64 nested levels are read and the 65th throws. The decrement at the
    // end makes this a depth and not a total, so a wide AND of many siblings is not refused.
    if (++depth_ > 64) throw QueryError("predicate nested too deeply");
    const int32_t typeId = in_.readInt();
    PredicatePtr result;
    if (typeId == kTypeIdentified) {
      int32_t factoryId = 0;
      int32_t classId = 0;
      in_.readIdentifiedHeader(&factoryId, &classId);
      if (factoryId != kPredicateFactory) {
        throw QueryError("factory " + std::to_string(factoryId) + " is not the predicates' factory");
      }
      result = readFields(classId);
    } else if (typeId != kTypeNull) {
      throw QueryError("a predicate of type id " + std::to_string(typeId));
    }
    --depth_;
    return result;
  }

 private:
  std::string readText(const char* what) {
    std::optional<std::string> text = in_.readUTF();
    if (!text) throw QueryError(std::string("null ") + what);
    return *text;
  }

  int32_t readCount() {
    const int32_t count = in_.readInt();
    // Checked before any loop runs, so a corrupt count cannot start a huge read; 1048576 is the
    // largest accepted.
    if (count < 0 || count > (1 << 20)) throw QueryError("predicate count " + std::to_string(count));
    return count;
  }

  PredicatePtr readFields(int32_t classId) {
    std::shared_ptr<MemberPredicate> p(new MemberPredicate());
    p->classId = classId;
    switch (classId) {
      case kSql:
        p->text = readText("sql");
        // The SQL text is parsed while reading, so matches() only evaluates the resulting child
        // and a text is not parsed again per entry.
        p->children.push_back(parseSql(p->text));
        break;
      case kAnd:
      case kOr: {
        const int32_t count = readCount();
        for (int32_t i = 0; i < count; ++i) {
          PredicatePtr child = readObject();
          // Null children are dropped, so matches() can dereference each child unchecked. With
          // none left, AND is true and OR is false.
          if (child) p->children.push_back(child);
        }
        break;
      }
      case kBetween: {
        p->attribute = readText("attribute");
        // The upper bound comes first in the blob, but values keeps the lower bound at index 0 and
        // the upper at 1, which is what matches() relies on. The reads must stay separate
        // statements in this order.
        SerializedValue to = in_.readObject();
        SerializedValue from = in_.readObject();
        p->values.push_back(from);
        p->values.push_back(to);
        break;
      }
      case kEqual:
      case kNotEqual:
        p->attribute = readText("attribute");
        p->values.push_back(in_.readObject());
        break;
      case kGreaterLess:
        p->attribute = readText("attribute");
        p->values.push_back(in_.readObject());
        // The flag for equality precedes the one for direction; swapping the two reads would turn
        // "<" into ">=".
        p->equal = in_.readBoolean();
        p->less = in_.readBoolean();
        break;
      case kLike:
      case kILike:
      case kRegex:
        p->attribute = readText("attribute");
        p->text = readText("expression");
        break;
      case kIn: {
        p->attribute = readText("attribute");
        const int32_t count = readCount();
        for (int32_t i = 0; i < count; ++i) p->values.push_back(in_.readObject());
        break;
      }
      case kInstanceOf:
        p->text = readText("class name");
        break;
      case kNot: {
        PredicatePtr child = readObject();
        // Unlike AND and OR, which skip a null child, a negation has nothing to negate without
        // one.
        if (!child) throw QueryError("NotPredicate without a predicate");
        p->children.push_back(child);
        break;
      }
      case kTrue:
      case kFalse:
        break;
      case kPaging:
        readPaging(*p);
        break;
      default:
        throw QueryError("predicate class " + std::to_string(classId) + " is unknown");
    }
    return p;
  }

  void readPaging(MemberPredicate& p) {
    PredicatePtr inner = readObject();
    // The inner predicate is optional; without it the paging predicate matches every entry.
    if (inner) p.children.push_back(inner);
    const int32_t comparatorType = in_.readInt();
    if (comparatorType == kTypeIdentified) {
      in_.readIdentifiedHeader(&p.comparatorFactoryId, &p.comparatorClassId);
      // Just this one comparator is accepted, and nothing beyond its header is read. The next int
      // in the blob is therefore the page number.
      if (p.comparatorFactoryId != kComparatorFactory || p.comparatorClassId != kEmployeeComparatorClass) {
        throw QueryError("comparator " + std::to_string(p.comparatorFactoryId) + "/" +
                         std::to_string(p.comparatorClassId) + " is unknown to the test member");
      }
      p.hasComparator = true;
    } else if (comparatorType != kTypeNull) {
      throw QueryError("a comparator of type id " + std::to_string(comparatorType));
    }
    p.page = in_.readInt();
    p.pageSize = in_.readInt();
    p.iterationType = readText("iteration type");
    const int32_t count = readCount();
    for (int32_t i = 0; i < count; ++i) {
      MemberPredicate::Anchor anchor;
      anchor.page = in_.readInt();
      anchor.key = in_.readObject();
      anchor.value = in_.readObject();
      p.anchors.push_back(anchor);
    }
    // Checked only after all fields are read. pagingAnswer() casts the page to size_t and depends
    // on it not being negative.
    if (p.page < 0 || p.pageSize <= 0)
      throw QueryError("paging predicate with page " + std::to_string(p.page) + " and page size " +
                       std::to_string(p.pageSize));
  }

  ObjectReader& in_;
  int depth_ = 0;
};

// Tries a whole number first and a real second, and accepts either only if the entire text is used
// up: "30" becomes an integer, while "3.5" stops strtoll at the dot and becomes a real. Text such
// as "30x" fails both ways and leaves `out` untouched.
bool parseNumber(const std::string& text, SerializedValue* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long integer = std::strtoll(text.c_str(), &end, 10);
  if (end != nullptr && *end == '\0') {
    *out = SerializedValue::ofInteger(integer);
    return true;
  }
  const double real = std::strtod(text.c_str(), &end);
  if (end != nullptr && *end == '\0') {
    out->kind = SerializedValue::Kind::kReal;
    out->real = real;
    return true;
  }
  return false;
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 must go
  // through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A literal of the SQL text takes the type of the value it is compared with.
std::optional<SerializedValue> converted(const SerializedValue& literal, const SerializedValue& like) {
  // Values that did not come from SQL text already have their type and pass through unchanged.
  if (!literal.literal) return literal;
  if (like.isNumber()) {
    SerializedValue number;
    // A literal that does not fit the attribute's type, such as "abc" against a number, has no
    // converted form; the comparison then has no result and the predicate does not match.
    if (!parseNumber(literal.text, &number)) return std::nullopt;
    return number;
  }
  if (like.kind == SerializedValue::Kind::kBoolean) {
    const std::string text = lower(literal.text);
    if (text != "true" && text != "false") return std::nullopt;
    SerializedValue b;
    b.kind = SerializedValue::Kind::kBoolean;
    b.integer = text == "true" ? 1 : 0;
    return b;
  }
  return SerializedValue::ofString(literal.text);
}

template <typename T>
int sign(const T& a, const T& b) {
  // Uses only operator<, so it serves numbers and whole key blobs alike.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The natural order of two values; nullopt when they cannot be compared (a null, different kinds).
std::optional<int> compareValues(const SerializedValue& a, const SerializedValue& bIn) {
  // Only the right-hand side is converted, so callers must pass the attribute first and the
  // predicate's value second. An integer attribute 30 against the literal "30" compares as two
  // integers and gives 0.
  std::optional<SerializedValue> b = converted(bIn, a);
  if (!b || a.kind == SerializedValue::Kind::kNull || b->kind == SerializedValue::Kind::kNull)
    return std::nullopt;
  if (a.isNumber() && b->isNumber()) {
    if (a.kind == SerializedValue::Kind::kInteger && b->kind == SerializedValue::Kind::kInteger) {
      return sign(a.integer, b->integer);
    }
    // Reached when at least one side is a real, so an integer 3 and a real 3.5 compare as reals
    // and give -1.
    return sign(a.asReal(), b->asReal());
  }
  if (a.kind == SerializedValue::Kind::kString && b->kind == SerializedValue::Kind::kString) {
    const int r = a.text.compare(b->text);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  if (a.kind == SerializedValue::Kind::kBoolean && b->kind == SerializedValue::Kind::kBoolean) {
    return sign(a.integer, b->integer);
  }
  // The test classes order by their age: Employee "a", Person "age".
  if (a.kind == SerializedValue::Kind::kObject && b->kind == SerializedValue::Kind::kObject) {
    for (const char* name : {"a", "age"}) {
      const SerializedValue* x = a.field(name);
      const SerializedValue* y = b->field(name);
      // The first field name that both objects have decides, even if its values cannot be
      // compared; the second is then not tried.
      if (x != nullptr && y != nullptr) return compareValues(*x, *y);
    }
  }
  return std::nullopt;
}

// Resolves a dotted path to a pointer into `key` or `value`, valid only as long as they are; null
// when a step is missing. For "address.city" the first round takes "address" up to the dot at 7,
// the second starts at 8 and takes "city". A leading "__key." moves the start of the walk to the
// key.
const SerializedValue* attributeOf(const std::string& name, const SerializedValue& key,
                                   const SerializedValue& value) {
  if (name == "__key") return &key;
  if (name == "this") return &value;
  const SerializedValue* at = &value;
  std::string rest = name;
  if (rest.compare(0, 6, "__key.") == 0) {
    at = &key;
    rest = rest.substr(6);
  }
  size_t start = 0;
  while (at != nullptr) {
    const size_t dot = rest.find('.', start);
    at = at->field(rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return at;
}

// SQL LIKE over the whole text: '%' any run, '_' one character (byte).
bool likeMatch(const std::string& text, const std::string& pattern) {
  // One cell for each pair of text and pattern positions, with one extra on both sides because the
  // end positions are valid states too.
  std::vector<std::vector<char> > memo(text.size() + 1, std::vector<char>(pattern.size() + 1, -1));
  std::function<bool(size_t, size_t)> at = [&](size_t t, size_t p) -> bool {
    char& m = memo[t][p];
    if (m >= 0) return m != 0;
    bool r;
    if (p == pattern.size()) {
      r = t == text.size();
    } else if (pattern[p] == '%') {
      // '%' either matches nothing, moving on in the pattern, or swallows one byte and stays. For
      // "abc" and "a%c" it first tries 'c' against 'b', fails, swallows 'b' and then matches 'c'.
      r = at(t, p + 1) || (t < text.size() && at(t + 1, p));
    } else {
      r = t < text.size() && (pattern[p] == '_' || pattern[p] == text[t]) && at(t + 1, p + 1);
    }
    m = r ? 1 : 0;
    return r;
  };
  return at(0, 0);
}

bool comparison(const MemberPredicate& p, const SerializedValue& key, const SerializedValue& value,
                const std::function<bool(int)>& accept) {
  const SerializedValue* attribute = attributeOf(p.attribute, key, value);
  if (attribute == nullptr || p.values.empty()) return false;
  std::optional<int> r = compareValues(*attribute, p.values[0]);
  // No result means false whatever `accept` would say. An inequality on a null attribute is thus
  // false, whereas a negated equality on it is true.
  return r && accept(*r);
}
}  // namespace

PredicatePtr readPredicateBlob(const Bytes& blob) {
  // Reading starts at offset 4 and the type id takes another four bytes, so anything shorter than
  // 8 cannot hold even a null predicate.
  if (blob.size() < 8) throw QueryError("a predicate blob of " + std::to_string(blob.size()) + " bytes");
  try {
    ObjectReader in(blob, 4);
    PredicateReader reader(in);
    PredicatePtr predicate = reader.readObject();
    if (!predicate) throw QueryError("a null predicate");
    return predicate;
  } catch (const MalformedFrame& e) {
    // Read errors are rethrown as QueryError, so a caller has one exception type to handle for a
    // bad predicate.
    throw QueryError(e.what());
  }
}

bool matches(const MemberPredicate& p, const SerializedValue& key, const SerializedValue& value) {
  switch (p.classId) {
    case kTrue:
      return true;
    case kFalse:
      return false;
    case kSql:
      return !p.children.empty() && matches(*p.children[0], key, value);
    case kNot:
      return !p.children.empty() && !matches(*p.children[0], key, value);
    case kAnd:
      for (const PredicatePtr& child : p.children) {
        // Stops at the first false child, so an error in a later one, such as a bad regular
        // expression, surfaces only for entries that get that far.
        if (!matches(*child, key, value)) return false;
      }
      return true;
    case kOr:
      for (const PredicatePtr& child : p.children) {
        if (matches(*child, key, value)) return true;
      }
      return false;
    case kEqual:
      return comparison(p, key, value, [](int r) { return r == 0; });
    case kNotEqual:
      return comparison(p, key, value, [](int r) { return r != 0; });
    case kGreaterLess:
      return comparison(p, key, value, [&p](int r) {
        // With `less` and `equal` set and a bound of 30, an attribute of 30 gives r = 0 and
        // matches, and 31 gives r = 1 and does not.
        return p.less ? (r < 0 || (p.equal && r == 0)) : (r > 0 || (p.equal && r == 0));
      });
    case kBetween: {
      const SerializedValue* attribute = attributeOf(p.attribute, key, value);
      if (attribute == nullptr || p.values.size() != 2) return false;
      std::optional<int> fromSide = compareValues(*attribute, p.values[0]);
      std::optional<int> toSide = compareValues(*attribute, p.values[1]);
      // Both bounds are inclusive: for 20 to 40, an attribute of 40 gives 1 and 0 and matches. If
      // either comparison has no result, the entry does not match.
      return fromSide && toSide && *fromSide >= 0 && *toSide <= 0;
    }
    case kIn: {
      const SerializedValue* attribute = attributeOf(p.attribute, key, value);
      if (attribute == nullptr) return false;
      for (const SerializedValue& candidate : p.values) {
        std::optional<int> r = compareValues(*attribute, candidate);
        // A candidate that cannot be compared is passed over, so the remaining ones can still
        // match.
        if (r && *r == 0) return true;
      }
      return false;
    }
    case kLike:
    case kILike: {
      const SerializedValue* attribute = attributeOf(p.attribute, key, value);
      if (attribute == nullptr || attribute->kind != SerializedValue::Kind::kString) return false;
      if (p.classId == kLike) return likeMatch(attribute->text, p.text);
      return likeMatch(lower(attribute->text), lower(p.text));
    }
    case kRegex: {
      const SerializedValue* attribute = attributeOf(p.attribute, key, value);
      if (attribute == nullptr || attribute->kind != SerializedValue::Kind::kString) return false;
      try {
        // The expression must match the whole text, not a part of it, and is compiled anew on each
        // evaluation.
        return std::regex_match(attribute->text, std::regex(p.text));
      } catch (const std::regex_error& e) {
        throw QueryError(std::string("regular expression: ") + e.what());
      }
    }
    case kInstanceOf:
      return typeNameOf(value) == p.text;
    case kPaging:
      return p.children.empty() || matches(*p.children[0], key, value);
    default:
      return false;
  }
}

namespace {
int compareKeys(const SerializedValue& a, const Bytes& aBlob, const SerializedValue& b, const Bytes& bBlob) {
  std::optional<int> r = compareValues(a, b);
  if (r) return *r;
  // Keys without a natural order are ordered by their blob bytes, so the sort still has a fixed
  // answer for them.
  return sign(aBlob, bBlob);
}

// The paging order: the comparator (EmployeeEntryComparator: by value age, a null value first) or the
// natural order of the iteration type; ties by key.
int pagingOrder(const MemberPredicate& paging, const SerializedValue& aKey, const Bytes& aKeyBlob,
                const SerializedValue& aValue, const SerializedValue& bKey, const Bytes& bKeyBlob,
                const SerializedValue& bValue) {
  const bool byValue = paging.hasComparator || paging.iterationType == "VALUE";
  if (byValue) {
    const bool aNull = aValue.kind == SerializedValue::Kind::kNull;
    const bool bNull = bValue.kind == SerializedValue::Kind::kNull;
    // Decided before compareValues(), which gives no result for a null. Two null values fall
    // through to the key order, as do equal or incomparable ones.
    if (aNull != bNull) return aNull ? -1 : 1;
    if (!aNull) {
      std::optional<int> r = compareValues(aValue, bValue);
      if (r && *r != 0) return *r;
    }
  }
  return compareKeys(aKey, aKeyBlob, bKey, bKeyBlob);
}
}  // namespace

std::vector<QueryEntry> pagingAnswer(const MemberPredicate& paging, std::vector<QueryEntry> entries) {
  std::vector<QueryEntry> matching;
  for (QueryEntry& e : entries) {
    // The entry is moved only after matches() has read it; `entries` is this function's own copy.
    if (matches(paging, e.key, e.value)) matching.push_back(std::move(e));
  }
  std::stable_sort(matching.begin(), matching.end(), [&paging](const QueryEntry& a, const QueryEntry& b) {
    return pagingOrder(paging, a.key, a.keyBlob, a.value, b.key, b.keyBlob, b.value) < 0;
  });
  // Besides answering the first page in full, this keeps the index below from wrapping around,
  // since page 0 or an empty anchor list would give 0 - 1.
  if (paging.page == 0 || paging.anchors.empty()) return matching;
  // Anchor 0 serves page 1. When the page lies beyond the anchors, the last one is used: page 3
  // with two anchors gives min(3, 2) - 1 = 1.
  const size_t index = std::min(static_cast<size_t>(paging.page), paging.anchors.size()) - 1;
  const MemberPredicate::Anchor& anchor = paging.anchors[index];
  // The anchor's key blob is unknown; its key value orders it among equal keys.
  const Bytes none;
  std::vector<QueryEntry> after;
  for (QueryEntry& e : matching) {
    // Strictly after the anchor, so an entry that compares equal to it is not returned again.
    if (pagingOrder(paging, anchor.key, none, anchor.value, e.key, e.keyBlob, e.value) < 0)
      after.push_back(std::move(e));
  }
  return after;
}

}  // namespace testmember
}  // namespace korvane
