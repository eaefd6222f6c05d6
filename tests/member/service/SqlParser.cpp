// The SQL subset of SqlPredicate, parsed into the member's predicate tree.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "member/service/MapPredicate.h"

namespace korvane {
namespace testmember {

namespace {
// Turns the query text into tokens first, then builds the predicate tree by recursive descent over
// them. The parser goes from OR to AND to NOT or parentheses and last to a single comparison, so
// the operators that bind more tightly end up deeper in the tree. Both stages throw QueryError
// with the full query text when the input does not fit.
struct Token {
  enum Kind { kWord, kQuoted, kOperator, kOpen, kClose, kComma, kEnd };
  Kind kind = kEnd;
  std::string text;
};

std::vector<Token> tokenize(const std::string& sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    if (c == '(' || c == ')' || c == ',') {
      t.kind = c == '(' ? Token::kOpen : c == ')' ? Token::kClose : Token::kComma;
      t.text = std::string(1, c);
      ++i;
    } else if (c == '\'' || c == '"') {
      const size_t end = sql.find(c, i + 1);
      if (end == std::string::npos) throw QueryError("unterminated text in: " + sql);
      t.kind = Token::kQuoted;
      // The quotes are dropped and the text runs to the next quote of the same kind, so the other
      // kind may stand inside: "it's" gives it's.
      t.text = sql.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '=' || c == '!' || c == '<' || c == '>') {
      t.kind = Token::kOperator;
      t.text = std::string(1, c);
      ++i;
      // Joins ==, !=, <=, >= and <> into one token; any other pair stays two tokens.
      if (i < sql.size() && (sql[i] == '=' || (c == '<' && sql[i] == '>'))) t.text += sql[i++];
      if (t.text == "!") throw QueryError("'!' without '=' in: " + sql);
    } else {
      // Whatever is not a separator stays together, so -5, 3.14 and a.b are one word each. The
      // first character is known not to be a separator, so the loop always advances.
      t.kind = Token::kWord;
      while (i < sql.size()) {
        const char d = sql[i];
        if (std::isspace(static_cast<unsigned char>(d)) || d == '(' || d == ')' || d == ',' || d == '=' ||
            d == '!' || d == '<' || d == '>' || d == '\'' || d == '"') {
          break;
        }
        t.text += d;
        ++i;
      }
    }
    tokens.push_back(t);
  }
  // The closing kEnd token lets peek() read without a bounds check, as next() never steps past it.
  tokens.push_back(Token());
  return tokens;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SqlParser {
 public:
  explicit SqlParser(const std::string& sql) : sql_(sql), tokens_(tokenize(sql)) {}

  PredicatePtr parse() {
    PredicatePtr result = parseOr();
    // Without this check, leftovers such as the b in "a = 1 b" would be ignored silently.
    if (peek().kind != Token::kEnd) fail("unexpected '" + peek().text + "'");
    return result;
  }

 private:
  const Token& peek() const { return tokens_[position_]; }
  Token next() {
    Token t = tokens_[position_];
    if (t.kind != Token::kEnd) ++position_;
    return t;
  }
  // Case does not matter in the query, but `keyword` must be given in upper case. Quoted text is
  // never a keyword.
  bool isKeyword(const char* keyword) const {
    return peek().kind == Token::kWord && upper(peek().text) == keyword;
  }
  bool acceptKeyword(const char* keyword) {
    if (!isKeyword(keyword)) return false;
    next();
    return true;
  }
  [[noreturn]] void fail(const std::string& problem) const { throw QueryError(problem + " in: " + sql_); }

  static PredicatePtr node(int32_t classId, std::vector<PredicatePtr> children) {
    std::shared_ptr<MemberPredicate> p(new MemberPredicate());
    p->classId = classId;
    p->children = std::move(children);
    return p;
  }
  static PredicatePtr negated(PredicatePtr p) { return node(kNot, {p}); }

  PredicatePtr parseOr() {
    std::vector<PredicatePtr> terms{parseAnd()};
    while (acceptKeyword("OR")) terms.push_back(parseAnd());
    // A single term is returned as it is, without a wrapping node. "a = 1 OR b = 2 AND c = 3"
    // gives or(a = 1, and(b = 2, c = 3)).
    return terms.size() == 1 ? terms[0] : node(kOr, terms);
  }

  PredicatePtr parseAnd() {
    std::vector<PredicatePtr> terms{parseUnary()};
    while (acceptKeyword("AND")) terms.push_back(parseUnary());
    return terms.size() == 1 ? terms[0] : node(kAnd, terms);
  }

  PredicatePtr parseUnary() {
    // Recurses into parseUnary(), not parseOr(), so "NOT a = 1 AND b = 2" negates only the first
    // comparison.
    if (acceptKeyword("NOT")) return negated(parseUnary());
    if (peek().kind == Token::kOpen) {
      next();
      PredicatePtr inner = parseOr();
      if (next().kind != Token::kClose) fail("missing ')'");
      return inner;
    }
    return parseComparison();
  }

  // Only the text is passed on, so 5 and '5' give the same value.
  SerializedValue literal() {
    Token t = next();
    if (t.kind != Token::kWord && t.kind != Token::kQuoted) fail("a value expected");
    return SerializedValue::ofLiteral(t.text);
  }

  PredicatePtr parseComparison() {
    Token attribute = next();
    if (attribute.kind != Token::kWord) fail("an attribute expected");
    std::shared_ptr<MemberPredicate> p(new MemberPredicate());
    p->attribute = attribute.text;
    if (peek().kind == Token::kOperator) {
      const std::string op = next().text;
      p->values.push_back(literal());
      if (op == "=" || op == "==") {
        p->classId = kEqual;
      } else if (op == "!=" || op == "<>") {
        p->classId = kNotEqual;
      } else {
        // Just <, <=, > and >= get here: "<" sets less alone, ">=" sets equal alone, and "<=" sets
        // both.
        p->classId = kGreaterLess;
        p->less = op[0] == '<';
        p->equal = op.size() == 2;
      }
      return p;
    }
    // This NOT follows the attribute, as in "a NOT IN (1, 2)", and wraps the finished predicate at
    // the end. A symbol after it, as in "a NOT = 1", is an error.
    const bool negate = acceptKeyword("NOT");
    if (acceptKeyword("BETWEEN")) {
      p->classId = kBetween;
      p->values.push_back(literal());
      // Consumes the AND between the bounds, so parseAnd() sees only a later one: "a BETWEEN 1 AND
      // 5 AND b = 2" has two terms.
      if (!acceptKeyword("AND")) fail("BETWEEN without AND");
      p->values.push_back(literal());
    } else if (acceptKeyword("IN")) {
      p->classId = kIn;
      if (next().kind != Token::kOpen) fail("IN without '('");
      // Read before the loop, so the list needs at least one value and "IN ()" fails.
      p->values.push_back(literal());
      while (peek().kind == Token::kComma) {
        next();
        p->values.push_back(literal());
      }
      if (next().kind != Token::kClose) fail("IN without ')'");
    } else if (acceptKeyword("LIKE") || acceptKeyword("ILIKE") || acceptKeyword("REGEX")) {
      // The accepted keyword is the token just before position_; it has to be read before
      // literal() moves on.
      const std::string keyword = upper(tokens_[position_ - 1].text);
      p->classId = keyword == "LIKE" ? kLike : keyword == "ILIKE" ? kILike : kRegex;
      p->text = literal().text;
    } else {
      fail("an operator expected after '" + attribute.text + "'");
    }
    return negate ? negated(p) : PredicatePtr(p);
  }

  // A copy of the query, kept for the error messages.
  const std::string sql_;
  const std::vector<Token> tokens_;
  size_t position_ = 0;
};
}  // namespace

PredicatePtr parseSql(const std::string& sql) { return SqlParser(sql).parse(); }

}  // namespace testmember
}  // namespace korvane
