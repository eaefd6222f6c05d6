// EmployeeEntryComparator: orders employee map entries by age for paging predicates.
#ifndef KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEEENTRYCOMPARATOR_H_
#define KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEEENTRYCOMPARATOR_H_

#include <utility>

#include "Employee.h"
#include "korvane/client/query/EntryComparator.h"

namespace korvane {
namespace client {
namespace examples {
namespace criteriaapi {

// Factory 666, class 4, no fields: it travels to the members as the identified header alone. A paging
// predicate that receives it takes it over.
class EmployeeEntryComparator : public query::EntryComparator<int, Employee> {
 public:
  static const int kFactoryId = 666;
  static const int kClassId = 4;

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  void readData(serialization::ObjectDataInput& in) override;

  // By the values' ages: -1, 0 or 1. A null left value is -1 (whatever the right one is); otherwise a null
  // right value is 1. Keys and names play no part.
  int compare(const std::pair<const int*, const Employee*>& lhs,
              const std::pair<const int*, const Employee*>& rhs) const override;
};

}  // namespace criteriaapi
}  // namespace examples
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEEENTRYCOMPARATOR_H_
