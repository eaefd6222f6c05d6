// Person: construction, copying, the identified form and the text form.
#include "Person.h"

#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"

// Holds a person whose name may be missing, which is why the name sits behind a pointer and is
// tested before each copy. Copies get a string of their own, so two persons do not share one. The
// serialized form carries no field names, so reading must follow the order of writing: name, male
// flag, age.
Person::Person() : male_(false), age_(0) {}

Person::Person(const char* name, bool male, int age)
    : name_(name != nullptr ? new std::string(name) : nullptr), male_(male), age_(age) {}

Person::Person(const Person& other)
    : name_(other.name_ ? new std::string(*other.name_) : nullptr), male_(other.male_), age_(other.age_) {}

Person& Person::operator=(const Person& other) {
  // With itself as the source there is nothing to copy, and the work is skipped.
  if (this == &other) return *this;
  male_ = other.male_;
  age_ = other.age_;
  if (other.name_) name_.reset(new std::string(*other.name_));
  return *this;
}

Person::~Person() {}

int Person::getFactoryId() const { return kFactoryId; }

int Person::getClassId() const { return kClassId; }

void Person::writeData(korvane::client::serialization::ObjectDataOutput& out) const {
  out.writeUTF(name_.get());
  out.writeBoolean(male_);
  out.writeInt(age_);
}

void Person::readData(korvane::client::serialization::ObjectDataInput& in) {
  name_ = in.readUTF();
  male_ = in.readBoolean();
  age_ = in.readInt();
}

std::ostream& operator<<(std::ostream& out, const Person& person) {
  // The flag prints as 1 or 0 unless the stream has boolalpha set.
  out << "Person{"
      << "male=" << person.isMale() << ", name='"
      << (person.getName() != nullptr ? *person.getName() : "No name") << "'"
      << ", age=" << person.getAge() << "}";
  return out;
}
