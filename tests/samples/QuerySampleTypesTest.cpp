// The query sample's value types: Person's nullable name and copying, its identified form and text form;
// Employee's portable form and comparisons; the employee comparator's ordering.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Employee.h"
#include "EmployeeEntryComparator.h"
#include "Person.h"
#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace {

using korvane::client::examples::criteriaapi::Employee;
using korvane::client::examples::criteriaapi::EmployeeEntryComparator;
using korvane::client::serialization::pimpl::Data;
using korvane::client::serialization::pimpl::SerializationService;

// Goes through the stream operator, so the expected texts in the tests below pin its exact format.
std::string textOf(const Person& person) {
  std::ostringstream out;
  out << person;
  return out.str();
}

class QuerySampleTypesTest : public ::testing::Test {
 protected:
  QuerySampleTypesTest() : service_(config_) {}

  // Writes and reads with the same service, so a test sees only what the serialized form carries:
  // a field that the type's write or read leaves out comes back different.
  template <typename T>
  std::unique_ptr<T> roundTrip(const T& object) {
    Data data = service_.toData<T>(&object);
    return service_.toObject<T>(data);
  }

  // Must stay declared before service_, which is constructed from it: members are initialized in
  // declaration order and destroyed in reverse, so the configuration also outlives the service.
  korvane::client::config::SerializationConfig config_;
  SerializationService service_;
};

TEST_F(QuerySampleTypesTest, PersonPrintsItsFields) {
  EXPECT_EQ("Person{male=1, name='Peter', age=36}", textOf(Person("Peter", true, 36)));
  // A null name is printed as the text No name, and the flag as 1 or 0 rather than true or false.
  EXPECT_EQ("Person{male=0, name='No name', age=20}", textOf(Person(nullptr, false, 20)));
}

TEST_F(QuerySampleTypesTest, PersonIsWrittenAsIdentifiedObjectWithNullName) {
  // Age 258 is 1 * 256 + 2, so its last two bytes differ and a wrong byte order would show; a
  // small age such as 1 would leave three equal zero bytes.
  const Person person(nullptr, true, 258);
  Data data = service_.toData<Person>(&person);
  const std::vector<unsigned char> expected = {
      0xff, 0xff, 0xff, 0xfe,  // type id -2 (after the partition hash)
      1,                       // identified
      0,    0,    0,    1,     // factory id 1
      0,    0,    0,    3,     // class id 3
      0xff, 0xff, 0xff, 0xff,  // no name: length -1
      1,                       // male
      0,    0,    1,    2,     // age 258, big-endian
  };
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(nullptr, data.toByteArray());
  const std::vector<korvane::byte>& bytes = *data.toByteArray();
  // The list holds 22 bytes and leaves out the 4 bytes of partition hash in front, so the whole is
  // 26 bytes. The loop below shifts by the same 4, and the size has to match first or it could
  // read past the end.
  ASSERT_EQ(expected.size() + 4, bytes.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], bytes[i + 4]) << "byte " << i + 4;

  std::unique_ptr<Person> back = service_.toObject<Person>(data);
  ASSERT_TRUE(back);
  // The length -1 comes back as a null pointer, not as an empty string.
  EXPECT_EQ(nullptr, back->getName());
  EXPECT_TRUE(back->isMale());
  EXPECT_EQ(258, back->getAge());
}

TEST_F(QuerySampleTypesTest, PersonWithNameRoundTrips) {
  std::unique_ptr<Person> back = roundTrip(Person("Marry", false, 20));
  ASSERT_TRUE(back);
  EXPECT_EQ("Person{male=0, name='Marry', age=20}", textOf(*back));
}

TEST_F(QuerySampleTypesTest, AssigningPersonWithoutNameKeepsTheTargetsName) {
  Person target("Peter", true, 36);
  // Assignment treats a null name as nothing to copy: Peter stays, while the flag and the age are
  // replaced by false and 5. A source with a name, as below, replaces all three.
  target = Person(nullptr, false, 5);
  EXPECT_EQ("Person{male=0, name='Peter', age=5}", textOf(target));

  target = Person("Rob", true, 60);
  EXPECT_EQ("Person{male=1, name='Rob', age=60}", textOf(target));
}

TEST_F(QuerySampleTypesTest, CopiedPersonOwnsItsName) {
  std::unique_ptr<Person> original(new Person("Duvi", false, 43));
  Person copy(*original);
  ASSERT_NE(nullptr, copy.getName());
  // Compares the pointers, not the texts: the copy must have a buffer of its own.
  EXPECT_NE(original->getName(), copy.getName());
  // The original is destroyed before the copy is printed, so a name shared between the two would
  // be gone by then.
  original.reset();
  EXPECT_EQ("Person{male=0, name='Duvi', age=43}", textOf(copy));
  EXPECT_EQ(nullptr, Person(Person(nullptr, true, 1)).getName());
}

TEST_F(QuerySampleTypesTest, DefaultEmployeeHasNoAgeAndNoName) {
  Employee employee;
  EXPECT_EQ(-1, employee.getAge());
  EXPECT_EQ("", employee.getName());
}

TEST_F(QuerySampleTypesTest, EmployeeRoundTripsAsPortable) {
  const Employee employee("oscar", 35);
  Data data = service_.toData<Employee>(&employee);
  // Portable objects carry type id -1, where the identified ones in this fixture carry -2.
  EXPECT_EQ(-1, data.getType());
  std::unique_ptr<Employee> back = service_.toObject<Employee>(data);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == Employee("oscar", 35));
  EXPECT_FALSE(*back != Employee("oscar", 35));
  // Each of these two differs from the original in one field only, so the comparison has to look
  // at both age and name.
  EXPECT_TRUE(*back != Employee("oscar", 36));
  EXPECT_TRUE(*back != Employee("nina", 35));
}

TEST_F(QuerySampleTypesTest, EmployeesCompareByAgeAlone) {
  EXPECT_TRUE(Employee("greta", 5) < Employee("nina", 21));
  EXPECT_FALSE(Employee("nina", 21) < Employee("greta", 5));
  // With equal ages neither is less than the other, so an ordering by this operator treats the two
  // as equivalent although == tells them apart by name.
  EXPECT_FALSE(Employee("ali", 33) < Employee("veli", 33));
  EXPECT_FALSE(Employee("veli", 33) < Employee("ali", 33));
}

TEST_F(QuerySampleTypesTest, ComparatorOrdersByAgeWithNullsFirst) {
  const Employee young("greta", 5);
  const Employee old("veli", 44);
  const Employee oldToo("oscar", 44);
  // Only the left entry gets a key and the right one a null pointer, so the comparison has to work
  // from the values alone.
  const int key = 1;
  typedef std::pair<const int*, const Employee*> Entry;
  struct Case {
    const Employee* left;
    const Employee* right;
    int expected;
  };
  // A null left side gives -1 even against another null, so two nulls do not compare as 0. The
  // last case has two different names with age 44 and expects 0.
  const Case cases[] = {
      {nullptr, nullptr, -1}, {nullptr, &young, -1}, {&young, nullptr, 1},
      {&young, &old, -1},     {&old, &young, 1},     {&old, &oldToo, 0},
  };
  EmployeeEntryComparator comparator;
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, comparator.compare(Entry(&key, c.left), Entry(nullptr, c.right)))
        << (c.left ? c.left->getName() : "null") << " vs " << (c.right ? c.right->getName() : "null");
  }
}

// The size checked below is the sum 4 + 4 + 1 + 4 + 4 = 17, so a single field written by the
// comparator would break it.
TEST_F(QuerySampleTypesTest, ComparatorIsIdentifiedWithoutFields) {
  EmployeeEntryComparator comparator;
  Data data = service_.toData<EmployeeEntryComparator>(&comparator);
  ASSERT_NE(nullptr, data.toByteArray());
  // Partition hash, type id, identified flag, factory id 666, class id 4: nothing else.
  EXPECT_EQ(17u, data.totalSize());
  EXPECT_EQ(-2, data.getType());
}

}  // namespace
