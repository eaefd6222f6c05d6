// InstanceOfPredicate: entries whose value is of a named class.
#ifndef KORVANE_CLIENT_QUERY_INSTANCEOFPREDICATE_H_
#define KORVANE_CLIENT_QUERY_INSTANCEOFPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// `className` is a name in the members' type system. Written as text className.
class InstanceOfPredicate : public Predicate {
 public:
  explicit InstanceOfPredicate(const std::string& className);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string className_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_INSTANCEOFPREDICATE_H_
