// Person: the identified-data-serializable value that the query sample stores and queries by SQL.
#ifndef KORVANE_SAMPLES_QUERY_SAMPLE_PERSON_H_
#define KORVANE_SAMPLES_QUERY_SAMPLE_PERSON_H_

#include <memory>
#include <ostream>
#include <string>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"

// Factory 1, class 3; the members must know the same ids to evaluate queries over persons. Serialized as the
// name (a null text when there is none), the male flag and the age.
class Person : public korvane::client::serialization::IdentifiedDataSerializable {
 public:
  static const int kFactoryId = 1;
  static const int kClassId = 3;

  // No name; deserialization fills the fields through readData.
  Person();
  // Copies `name` into a text of its own; a null `name` gives no name.
  Person(const char* name, bool male, int age);
  Person(const Person& other);
  // Takes male and age; takes the name only when `other` has one, else keeps this person's own.
  Person& operator=(const Person& other);
  ~Person() override;

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(korvane::client::serialization::ObjectDataOutput& out) const override;
  // The name read replaces the held one (a null text leaves no name).
  void readData(korvane::client::serialization::ObjectDataInput& in) override;

  // Null when the person has no name; owned by the person.
  const std::string* getName() const { return name_.get(); }
  bool isMale() const { return male_; }
  int getAge() const { return age_; }

 private:
  std::unique_ptr<std::string> name_;
  bool male_;
  int age_;
};

// Person{male=1, name='Peter', age=36}; "No name" between the quotes when there is none. No line end.
std::ostream& operator<<(std::ostream& out, const Person& person);

#endif  // KORVANE_SAMPLES_QUERY_SAMPLE_PERSON_H_
