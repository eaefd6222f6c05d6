// LikePredicate: an attribute matched against an SQL LIKE pattern ('%' any run, '_' one character).
#ifndef KORVANE_CLIENT_QUERY_LIKEPREDICATE_H_
#define KORVANE_CLIENT_QUERY_LIKEPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// The whole text of `attributeName` matches `expression`; case counts. Written as text attributeName, text
// expression.
class LikePredicate : public Predicate {
 public:
  LikePredicate(const std::string& attributeName, const std::string& expression);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  std::string expression_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_LIKEPREDICATE_H_
