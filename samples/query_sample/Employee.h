// Employee: the portable value that the query sample pages through with an employee comparator.
#ifndef KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEE_H_
#define KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEE_H_

#include <string>

#include "korvane/client/serialization/Portable.h"

namespace korvane {
namespace client {
namespace examples {
namespace criteriaapi {

// Factory 666, class 2; portable fields "n" (the name) and "a" (the age), in that order.
class Employee : public serialization::Portable {
 public:
  static const int kFactoryId = 666;
  static const int kClassId = 2;

  // Age -1 and an empty name; deserialization fills the fields through readPortable.
  Employee();
  Employee(std::string name, int age);
  ~Employee() override;

  int getAge() const { return age_; }
  const std::string& getName() const { return name_; }

  int getFactoryId() const override;
  int getClassId() const override;
  void writePortable(serialization::PortableWriter& writer) const override;
  // A null name field leaves the name empty.
  void readPortable(serialization::PortableReader& reader) override;

  // By age alone; the client orders paging results with it when the predicate has no comparator.
  bool operator<(const Employee& other) const;
  // Equal ages and equal names.
  bool operator==(const Employee& other) const;
  bool operator!=(const Employee& other) const;

 private:
  int age_;
  std::string name_;
};

}  // namespace criteriaapi
}  // namespace examples
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_SAMPLES_QUERY_SAMPLE_EMPLOYEE_H_
