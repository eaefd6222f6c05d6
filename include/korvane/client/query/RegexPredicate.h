// RegexPredicate: an attribute matched against a regular expression.
#ifndef KORVANE_CLIENT_QUERY_REGEXPREDICATE_H_
#define KORVANE_CLIENT_QUERY_REGEXPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// The whole text of `attributeName` matches the regular expression `regex` (the members' syntax). Written as
// text attributeName, text regex.
class RegexPredicate : public Predicate {
 public:
  RegexPredicate(const std::string& attributeName, const std::string& regex);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  std::string regex_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_REGEXPREDICATE_H_
