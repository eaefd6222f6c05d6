// ILikePredicate: an attribute matched against an SQL LIKE pattern, ignoring case.
#ifndef KORVANE_CLIENT_QUERY_ILIKEPREDICATE_H_
#define KORVANE_CLIENT_QUERY_ILIKEPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// As LikePredicate, ignoring case. Written as text attributeName, text expression.
class ILikePredicate : public Predicate {
 public:
  ILikePredicate(const std::string& attributeName, const std::string& expression);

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

#endif  // KORVANE_CLIENT_QUERY_ILIKEPREDICATE_H_
