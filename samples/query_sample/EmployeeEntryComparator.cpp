// EmployeeEntryComparator: the age ordering and its (empty) identified form.
#include "EmployeeEntryComparator.h"

namespace korvane {
namespace client {
namespace examples {
namespace criteriaapi {

int EmployeeEntryComparator::getFactoryId() const { return kFactoryId; }

int EmployeeEntryComparator::getClassId() const { return kClassId; }

void EmployeeEntryComparator::writeData(serialization::ObjectDataOutput& /*out*/) const {}

void EmployeeEntryComparator::readData(serialization::ObjectDataInput& /*in*/) {}

int EmployeeEntryComparator::compare(const std::pair<const int*, const Employee*>& lhs,
                                     const std::pair<const int*, const Employee*>& rhs) const {
  const Employee* left = lhs.second;
  const Employee* right = rhs.second;
  if (left == nullptr) return -1;
  if (right == nullptr) return 1;
  if (left->getAge() < right->getAge()) return -1;
  return left->getAge() == right->getAge() ? 0 : 1;
}

}  // namespace criteriaapi
}  // namespace examples
}  // namespace client
}  // namespace korvane
