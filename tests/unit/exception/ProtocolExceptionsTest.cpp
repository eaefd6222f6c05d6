// The 75 error-code classes: each raised from a stored copy keeps its class, texts and codes.
#include "korvane/client/exception/ProtocolExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace korvane {
namespace client {
namespace exception {
namespace {

// Runs the same checks over the whole family of error-code classes by turning the
// KORVANE_PROTOCOL_EXCEPTIONS list into a table of these records. Each record holds a name, a code
// and function objects bound to one concrete class, so plain loops can build, raise and check
// classes they never name. The table tests look at the codes themselves, and the others go through
// the function objects or construct a few classes directly. The pointer returned by make is owned
// by the caller.
struct ClassCase {
  const char* name;
  int32_t code;
  // Builds the class from (source, message, errorCode, causeErrorCode).
  std::function<IException*(const std::string&, const std::string&, int32_t, int32_t)> make;
  // Raises the stored object twice and checks a handler for the class, then one for ProtocolException,
  // catches an equal copy.
  std::function<void(const IException& e)> raiseAndCheck;
  // Builds from source and message alone and checks both codes are -1.
  std::function<void()> checkDefaultCodes;
};

// T is the concrete class expected from raise(), while the stored object arrives only as an
// IException, so the throw must recover the class by itself. The name is streamed into each check
// because one loop runs this for the whole table.
template <typename T>
void raiseAndCheckAs(const char* name, const IException& stored) {
  // The cast refers to the same object, which gives access to the code getters and lets the
  // address be compared below. A stored object of another class makes it throw std::bad_cast,
  // outside both try blocks.
  const T& original = dynamic_cast<const T&>(stored);
  try {
    stored.raise();
    ADD_FAILURE() << name << ": raise returned";
  } catch (const T& e) {
    // A handler for T also accepts classes derived from T, so the exact type is compared as well.
    EXPECT_EQ(typeid(T), typeid(e)) << name;
    EXPECT_NE(&original, &e) << name;
    EXPECT_EQ(original.getSource(), e.getSource()) << name;
    EXPECT_EQ(original.getMessage(), e.getMessage()) << name;
    EXPECT_STREQ(original.what(), e.what()) << name;
    EXPECT_EQ(original.getErrorCode(), e.getErrorCode()) << name;
    EXPECT_EQ(original.getCauseErrorCode(), e.getCauseErrorCode()) << name;
  } catch (...) {
    // A raise() that sliced the object to IException or ProtocolException would land here, since
    // neither matches a handler for the derived class.
    ADD_FAILURE() << name << ": not caught as its own class";
  }
  // A throw is taken by the first handler that matches, so the handler for the base class needs a
  // second raise() in a try block of its own.
  try {
    stored.raise();
  } catch (const ProtocolException& e) {
    EXPECT_EQ(original.getErrorCode(), e.getErrorCode()) << name;
  } catch (...) {
    ADD_FAILURE() << name << ": not caught as ProtocolException";
  }
}

std::vector<ClassCase> allClasses() {
  std::vector<ClassCase> cases;
// Expands once per list entry and appends one record. Name is pasted in by the preprocessor, so
// the lambdas need no capture, and #Name is a string literal that stays valid for as long as the
// table is used. The asserts stop the build when a class does not derive from ProtocolException or
// its size differs from that base.
#define KORVANE_TEST_CASE_(Name, code)                                                       \
  static_assert(std::is_base_of<ProtocolException, Name>::value, #Name);                     \
  static_assert(sizeof(Name) == sizeof(ProtocolException), #Name " adds no field");          \
  cases.push_back(ClassCase{#Name, code,                                                     \
                            [](const std::string& s, const std::string& m, int32_t c,        \
                               int32_t cc) -> IException* { return new Name(s, m, c, cc); }, \
                            [](const IException& e) { raiseAndCheckAs<Name>(#Name, e); },    \
                            [] {                                                             \
                              Name e("Src", "Msg");                                          \
                              EXPECT_EQ(-1, e.getErrorCode()) << #Name;                      \
                              EXPECT_EQ(-1, e.getCauseErrorCode()) << #Name;                 \
                            }});
  KORVANE_PROTOCOL_EXCEPTIONS(KORVANE_TEST_CASE_)
#undef KORVANE_TEST_CASE_
  return cases;
}

TEST(ProtocolExceptionsTest, TableHasTheSeventyFiveCodesInOrder) {
  const std::vector<ClassCase> cases = allClasses();
  ASSERT_EQ(static_cast<size_t>(KORVANE_PROTOCOL_EXCEPTION_COUNT), cases.size());
  std::set<int32_t> codes;
  for (const ClassCase& c : cases) codes.insert(c.code);
  std::set<int32_t> expected;
  // The codes run from 1 to 79 with 4, 5, 7 and 18 left out, which gives 79 - 4 = 75.
  for (int32_t code = 1; code <= 79; ++code) {
    if (code != 4 && code != 5 && code != 7 && code != 18) expected.insert(code);
  }
  // A set drops duplicates, so this works together with the size check above: 75 records that
  // yield 75 distinct codes cannot repeat one.
  EXPECT_EQ(expected, codes);
  // The set has also lost the order of the list, so neighbours are compared in the table itself;
  // each code must be strictly greater than the one before.
  for (size_t i = 1; i < cases.size(); ++i) EXPECT_LT(cases[i - 1].code, cases[i].code) << cases[i].name;
}

TEST(ProtocolExceptionsTest, SpotCodesMatchTheirClasses) {
  std::map<std::string, int32_t> codeOf;
  // emplace reports false for a name already present, so a class listed twice fails here.
  for (const ClassCase& c : allClasses()) EXPECT_TRUE(codeOf.emplace(c.name, c.code).second) << c.name;
  // Looking up a missing name with operator[] would insert 0, which is not an expected code, so a
  // renamed class fails its check.
  EXPECT_EQ(1, codeOf["ArrayIndexOutOfBoundsException"]);
  EXPECT_EQ(3, codeOf["AuthenticationException"]);
  EXPECT_EQ(21, codeOf["KorvaneInstanceNotActiveException"]);
  EXPECT_EQ(25, codeOf["IllegalArgumentException"]);
  EXPECT_EQ(27, codeOf["IllegalAccessError"]);
  EXPECT_EQ(29, codeOf["IllegalStateException"]);
  EXPECT_EQ(57, codeOf["TimeoutException"]);
  EXPECT_EQ(73, codeOf["MaxMessageSizeExceeded"]);
  EXPECT_EQ(78, codeOf["NativeOutOfMemoryError"]);
  EXPECT_EQ(79, codeOf["ServiceNotFoundException"]);
}

TEST(ProtocolExceptionsTest, EveryClassRaisedFromStoredCopyKeepsItsClassAndFields) {
  for (const ClassCase& c : allClasses()) {
    // The cause is the code plus 100, so swapped or mixed-up fields show. For TimeoutException,
    // code 57 gets cause 157 and the report "ExceptionMessage {Error code:57} at server message of
    // TimeoutException".
    std::unique_ptr<IException> stored(c.make(std::string("server message of ") + c.name,
                                              "Error code:" + std::to_string(c.code), c.code, c.code + 100));
    c.raiseAndCheck(*stored);
    // The stored object is left as it was.
    const ProtocolException& p = dynamic_cast<const ProtocolException&>(*stored);
    EXPECT_EQ(c.code, p.getErrorCode()) << c.name;
    EXPECT_EQ(c.code + 100, p.getCauseErrorCode()) << c.name;
    EXPECT_EQ(std::string("ExceptionMessage {Error code:") + std::to_string(c.code) +
                  "} at server message of " + c.name,
              stored->what())
        << c.name;
  }
}

TEST(ProtocolExceptionsTest, SourceAndMessageAloneGiveCodesMinusOne) {
  for (const ClassCase& c : allClasses()) c.checkDefaultCodes();
}

TEST(ProtocolExceptionsTest, ReportIsTheBaseReport) {
  TimeoutException e("Future::get(timeInSeconds)", "Wait is timed out");
  EXPECT_STREQ("ExceptionMessage {Wait is timed out} at Future::get(timeInSeconds)", e.what());
  // Calling through the standard base must reach the same override, as a handler for
  // std::exception would.
  const std::exception& asStd = e;
  EXPECT_STREQ(e.what(), asStd.what());
}

TEST(ProtocolExceptionsTest, InstanceNotActiveFromSourceAlone) {
  // With only a source given, the message is empty but the report keeps its frame, and both codes
  // fall back to -1.
  KorvaneInstanceNotActiveException e("client");
  EXPECT_STREQ("ExceptionMessage {} at client", e.what());
  EXPECT_EQ("client", e.getSource());
  EXPECT_EQ("", e.getMessage());
  EXPECT_EQ(-1, e.getErrorCode());
  EXPECT_EQ(-1, e.getCauseErrorCode());
}

TEST(ProtocolExceptionsTest, ExplicitErrorCodeWithDefaultCause) {
  IllegalArgumentException batch("ReliableTopicConfig::setReadBatchSize", "Read batch size must be positive",
                                 25);
  EXPECT_EQ(25, batch.getErrorCode());
  EXPECT_EQ(-1, batch.getCauseErrorCode());
  // Here the cause is passed as -1 explicitly, which must give the same result as leaving it out
  // above.
  IllegalStateException twice("ClientExceptionFactory::registerException",
                              "Error code 1 was already registered!!!", 29, -1);
  EXPECT_EQ(29, twice.getErrorCode());
  EXPECT_EQ(-1, twice.getCauseErrorCode());
}

}  // namespace
}  // namespace exception
}  // namespace client
}  // namespace korvane
