// Test helpers of the map suites: the value types the member knows (an identified Person, a portable
// Employee, the Employee comparator), a recording entry listener and the fixture base.
#ifndef KORVANE_TESTS_MEMBER_MAP_MAPTESTTYPES_H_
#define KORVANE_TESTS_MEMBER_MAP_MAPTESTTYPES_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/client/EntryListener.h"
#include "korvane/client/IMap.h"
#include "korvane/client/query/EntryComparator.h"
#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/PortableReader.h"
#include "korvane/client/serialization/PortableWriter.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/EntryRecorder.h"

namespace korvane {
namespace client {
namespace test {

// Factory 1, class 3: nullable name, male, age.
class Person : public serialization::IdentifiedDataSerializable {
 public:
  // Leaves the name null, which writeData passes on as null and not as an empty string.
  Person() = default;
  Person(const std::string& name, bool male, int age)
      : name_(new std::string(name)), male_(male), age_(age) {}
  // The unique_ptr member rules out a generated copy, so the string is duplicated by hand. Two
  // people never share a name object, and a null name stays null.
  Person(const Person& other)
      : name_(other.name_ ? new std::string(*other.name_) : nullptr), male_(other.male_), age_(other.age_) {}
  Person& operator=(const Person& other) {
    // The new string is built before reset() frees the old one, so assigning an object to itself
    // keeps its name.
    name_.reset(other.name_ ? new std::string(*other.name_) : nullptr);
    male_ = other.male_;
    age_ = other.age_;
    return *this;
  }

  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 3; }
  // The fields carry no names on this path: readData must take them in the same order and with the
  // same types. A missing name goes out as a null pointer.
  void writeData(serialization::ObjectDataOutput& out) const override {
    out.writeUTF(name_.get());
    out.writeBoolean(male_);
    out.writeInt(age_);
  }
  void readData(serialization::ObjectDataInput& in) override {
    name_ = in.readUTF();
    male_ = in.readBoolean();
    age_ = in.readInt();
  }

  // A null name reads as an empty string. Equality goes through this method, so a Person without a
  // name equals one whose name is "" if the other fields agree.
  std::string name() const { return name_ ? *name_ : std::string(); }
  int age() const { return age_; }
  bool operator==(const Person& o) const { return name() == o.name() && male_ == o.male_ && age_ == o.age_; }

 private:
  std::unique_ptr<std::string> name_;
  bool male_ = false;
  int age_ = 0;
};

// Portable factory 666, class 2: "n" the name, "a" the age; ordered by age.
class Employee : public serialization::Portable {
 public:
  Employee() = default;
  Employee(const std::string& name, int age) : name_(name), age_(age) {}

  int getFactoryId() const override { return 666; }
  int getClassId() const override { return 2; }
  // Fields are written under names, and those names are also what queries on Employee refer to.
  // The reader has to use the same ones.
  void writePortable(serialization::PortableWriter& writer) const override {
    writer.writeUTF("n", &name_);
    writer.writeInt("a", age_);
  }
  void readPortable(serialization::PortableReader& reader) override {
    // readUTF returns a pointer that can be empty; a null name becomes "", because name_ has no
    // null state.
    std::unique_ptr<std::string> name = reader.readUTF("n");
    name_ = name ? *name : std::string();
    age_ = reader.readInt("a");
  }

  const std::string& getName() const { return name_; }
  int getAge() const { return age_; }
  // Orders by age alone, while equality also compares names. Two employees of the same age but
  // different names are neither less than one another nor equal.
  bool operator<(const Employee& o) const { return age_ < o.age_; }
  bool operator==(const Employee& o) const { return age_ == o.age_ && name_ == o.name_; }

 private:
  std::string name_;
  // Outside the ages the tests use, so an object that was default-constructed and not filled shows
  // up in a failed comparison.
  int age_ = -1;
};

// Lets gtest print readable employees when an expectation fails.
inline std::ostream& operator<<(std::ostream& out, const Employee& e) {
  return out << "Employee{" << e.getName() << ", " << e.getAge() << "}";
}

// Factory 666, class 4, no fields: by value age, a null value first.
class EmployeeEntryComparator : public query::EntryComparator<int, Employee> {
 public:
  int getFactoryId() const override { return 666; }
  int getClassId() const override { return 4; }
  // There is no state to send: the factory and class ids are what identify the comparator on the
  // other side.
  void writeData(serialization::ObjectDataOutput&) const override {}
  void readData(serialization::ObjectDataInput&) override {}
  int compare(const std::pair<const int*, const Employee*>& lhs,
              const std::pair<const int*, const Employee*>& rhs) const override {
    if (lhs.second == nullptr) return -1;
    if (rhs.second == nullptr) return 1;
    // Keys take no part. Ages 21 and 35 give -1, equal ages 0, and 35 and 21 give 1. Comparing
    // instead of subtracting leaves no room for integer overflow.
    return lhs.second->getAge() < rhs.second->getAge()
               ? -1
               : (lhs.second->getAge() == rhs.second->getAge() ? 0 : 1);
  }
};

// The fixture of the map suites: a cluster of each shape and a started client.
class MapFixture : public ClientClusterFixture {
 protected:
  // The base set-up has to run first, because the client needs the cluster it prepares.
  void SetUp() override {
    ClientClusterFixture::SetUp();
    startClient();
  }

  template <typename K, typename V>
  IMap<K, V> map(const std::string& name) {
    // Asks the client by name on each call, so tests keep their data apart by choosing different
    // names.
    return client().getMap<K, V>(name);
  }
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_MAP_MAPTESTTYPES_H_
