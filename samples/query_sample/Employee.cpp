// Employee: the portable form and the comparisons.
#include "Employee.h"

#include <memory>
#include <utility>

#include "korvane/client/serialization/PortableReader.h"
#include "korvane/client/serialization/PortableWriter.h"

namespace korvane {
namespace client {
namespace examples {
namespace criteriaapi {

// Keeps an employee as an age and a name and moves both through named portable fields. The writer
// and the reader meet only in the field names "n" and "a", so a name changed in one must change in
// the other. Ordering looks at the age alone, while equality needs the name as well.
Employee::Employee() : age_(-1) {}

Employee::Employee(std::string name, int age) : age_(age), name_(std::move(name)) {}

Employee::~Employee() {}

int Employee::getFactoryId() const { return kFactoryId; }

int Employee::getClassId() const { return kClassId; }

void Employee::writePortable(serialization::PortableWriter& writer) const {
  writer.writeUTF("n", &name_);
  writer.writeInt("a", age_);
}

void Employee::readPortable(serialization::PortableReader& reader) {
  std::unique_ptr<std::string> name = reader.readUTF("n");
  // The reader hands back a pointer that may be null, so it is tested before it is followed.
  name_ = name ? *name : std::string();
  age_ = reader.readInt("a");
}

bool Employee::operator<(const Employee& other) const { return age_ < other.age_; }

bool Employee::operator==(const Employee& other) const { return age_ == other.age_ && name_ == other.name_; }

bool Employee::operator!=(const Employee& other) const { return !(*this == other); }

}  // namespace criteriaapi
}  // namespace examples
}  // namespace client
}  // namespace korvane
