// FalsePredicate: matches no entry.
#ifndef KORVANE_CLIENT_QUERY_FALSEPREDICATE_H_
#define KORVANE_CLIENT_QUERY_FALSEPREDICATE_H_

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Matches no entry; writes no field.
class FalsePredicate : public Predicate {
 public:
  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_FALSEPREDICATE_H_
