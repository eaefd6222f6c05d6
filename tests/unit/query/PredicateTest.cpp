// Predicates: the identified form of every kind, ownership of children, the readData refusal and the special
// attribute names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/query/AndPredicate.h"
#include "korvane/client/query/BetweenPredicate.h"
#include "korvane/client/query/EqualPredicate.h"
#include "korvane/client/query/FalsePredicate.h"
#include "korvane/client/query/GreaterLessPredicate.h"
#include "korvane/client/query/ILikePredicate.h"
#include "korvane/client/query/InPredicate.h"
#include "korvane/client/query/InstanceOfPredicate.h"
#include "korvane/client/query/LikePredicate.h"
#include "korvane/client/query/NotEqualPredicate.h"
#include "korvane/client/query/NotPredicate.h"
#include "korvane/client/query/OrPredicate.h"
#include "korvane/client/query/QueryConstants.h"
#include "korvane/client/query/RegexPredicate.h"
#include "korvane/client/query/SqlPredicate.h"
#include "korvane/client/query/TruePredicate.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace query {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Counts destructions, to check that composite predicates free each child once.
class CountedPredicate : public TruePredicate {
 public:
  // Keeps the address of the caller's counter, so the counter must outlive the predicate.
  explicit CountedPredicate(int* destroyed) : destroyed_(destroyed) {}
  // Runs when an owner deletes the child through a Predicate pointer, which is how the composites
  // hold it.
  ~CountedPredicate() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// Gives the tests a serialization service and builders for expected bytes. expectForm compares a
// complete blob, while child and utf append or build the pieces that go into its fields.
class PredicateTest : public ::testing::Test {
 protected:
  PredicateTest() : service_(config_) {}

  // The whole blob of `predicate`: hash 0, type -2, true, factory -32, class id, then `fields`.
  void expectForm(const Predicate& predicate, int classId, const BytesBuilder& fields) {
    // Serializes through the common identified base, so the predicate's own class id and writeData
    // decide what follows the shared header.
    serialization::pimpl::Data data = service_.toData<serialization::IdentifiedDataSerializable>(&predicate);
    Bytes expected = BytesBuilder().i32(0).i32(-2).i8(1).i32(-32).i32(classId).bytes();
    expected.insert(expected.end(), fields.bytes().begin(), fields.bytes().end());
    // A fatal assertion leaves expectForm before the null pointer is dereferenced. It does not end
    // the calling test, which goes on to its next check.
    ASSERT_NE(nullptr, data.toByteArray());
    EXPECT_EQ(expected, *data.toByteArray()) << "class id " << classId;
  }

  // A nested predicate's object form: type -2, true, factory -32, class id.
  static BytesBuilder& child(BytesBuilder& b, int classId) { return b.i32(-2).i8(1).i32(-32).i32(classId); }

  // A string field is its byte count and then its characters: "this" becomes 4 followed by four
  // bytes. The text() call alone writes no length, hence the explicit counts in the tests.
  static BytesBuilder utf(const std::string& text) {
    return BytesBuilder().i32(static_cast<int>(text.size())).text(text);
  }

  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

// Kinds with two texts write the attribute name first and the pattern second, each with its own
// length. The case and the wildcards of "%VALue%1%" must arrive unchanged, 9 characters long.
TEST_F(PredicateTest, TextKindsWriteTheirTexts) {
  expectForm(SqlPredicate("name == Peter"), 0, utf("name == Peter"));
  BytesBuilder like = utf("this");
  like.i32(6).text("value1");
  expectForm(LikePredicate("this", "value1"), 5, like);
  BytesBuilder ilike = utf("this");
  ilike.i32(9).text("%VALue%1%");
  expectForm(ILikePredicate("this", "%VALue%1%"), 6, ilike);
  BytesBuilder regex = utf("this");
  regex.i32(12).text(".*value.*2.*");
  expectForm(RegexPredicate("this", ".*value.*2.*"), 12, regex);
  expectForm(InstanceOfPredicate("java.lang.Integer"), 8, utf("java.lang.Integer"));
}

// The class id is the whole difference between the two constants: each blob is the 17-byte header
// and nothing else.
TEST_F(PredicateTest, ConstantKindsWriteNothingAfterTheHeader) {
  expectForm(TruePredicate(), 14, BytesBuilder());
  expectForm(FalsePredicate(), 13, BytesBuilder());
}

TEST_F(PredicateTest, BetweenWritesTheUpperBoundFirst) {
  BytesBuilder fields = utf("__key");
  // The constructor takes 5 and then 10, but the wire order is 10 and then 5. Each bound is an
  // object, so the int type id -7 precedes both.
  fields.i32(-7).i32(10).i32(-7).i32(5);
  expectForm(BetweenPredicate<int>("__key", 5, 10), 2, fields);
}

TEST_F(PredicateTest, ValueKindsWriteTheValueAsAnObject) {
  BytesBuilder equal = utf("__key");
  // The attribute name is a bare string field, while the value is an object and starts with its
  // type id, -7 for an int.
  equal.i32(-7).i32(5);
  expectForm(EqualPredicate<int>("__key", 5), 3, equal);
  BytesBuilder notEqual = utf("this");
  notEqual.i32(-7).i32(8);
  expectForm(NotEqualPredicate<int>("this", 8), 9, notEqual);
  BytesBuilder text = utf("name");
  // A string value gets type id -11 and then its length and characters, unlike the attribute name
  // before it, which has no type id.
  text.i32(-11).i32(5).text("Peter");
  expectForm(EqualPredicate<std::string>("name", "Peter"), 3, text);
}

TEST_F(PredicateTest, GreaterLessWritesEqualThenLess) {
  BytesBuilder fields = utf("this");
  // The two flags follow the value as single bytes in constructor order, false as 0 and true as 1.
  // Using different values makes an exchange visible.
  fields.i32(-7).i32(9).i8(0).i8(1);
  expectForm(GreaterLessPredicate<int>("this", 9, false, true), 4, fields);
}

TEST_F(PredicateTest, InWritesTheCountAndEachValue) {
  BytesBuilder some = utf("__key");
  // The type id is repeated for each value and is not shared by the list: the count 3 is followed
  // by three pairs of -7 and a number, in the order given.
  some.i32(3).i32(-7).i32(4).i32(-7).i32(10).i32(-7).i32(19);
  expectForm(InPredicate<int>("__key", std::vector<int>{4, 10, 19}), 7, some);
  BytesBuilder none = utf("__key");
  none.i32(0);
  expectForm(InPredicate<int>("__key", std::vector<int>()), 7, none);
}

TEST_F(PredicateTest, CompositesWriteTheirChildrenAsObjects) {
  AndPredicate empty;
  // A composite without children is valid and writes a count of 0.
  expectForm(empty, 1, BytesBuilder().i32(0));

  std::unique_ptr<Predicate> first(new TruePredicate());
  std::unique_ptr<Predicate> second(new FalsePredicate());
  OrPredicate both;
  // add takes ownership, which leaves both source pointers null, and returns the composite itself
  // so that calls can be chained.
  OrPredicate& chained = both.add(std::move(first)).add(std::move(second));
  EXPECT_EQ(&both, &chained);
  EXPECT_EQ(nullptr, first);
  EXPECT_EQ(nullptr, second);
  BytesBuilder fields = BytesBuilder().i32(2);
  // True and false have no fields, so their two object headers of 13 bytes stand directly behind
  // each other after the count.
  child(fields, 14);
  child(fields, 13);
  expectForm(both, 11, fields);

  // A negation has exactly one child slot, so its object form comes without a count in front.
  NotPredicate notTrue(std::unique_ptr<Predicate>(new TruePredicate()));
  BytesBuilder negated;
  child(negated, 14);
  expectForm(notTrue, 10, negated);
  // Braces are required: with parentheses this line would declare a function instead of an object.
  NotPredicate notNothing{std::unique_ptr<Predicate>()};
  // A missing child is written as a single 32-bit 0 in place of the child's type id.
  expectForm(notNothing, 10, BytesBuilder().i32(0));
}

// Nested predicates write their own fields right after their object header, without the leading 0
// that starts a whole blob.
TEST_F(PredicateTest, NestedChildrenCarryTheirFields) {
  AndPredicate predicate;
  predicate.add(std::unique_ptr<Predicate>(new BetweenPredicate<int>("__key", 5, 10)))
      .add(std::unique_ptr<Predicate>(new InPredicate<int>("this", std::vector<int>{4})));
  BytesBuilder fields = BytesBuilder().i32(2);
  // child returns the builder it was given, so the fields can be chained on. The upper bound 10
  // precedes 5 here as well.
  child(fields, 2).i32(5).text("__key").i32(-7).i32(10).i32(-7).i32(5);
  // The second child starts where the fields of the first end, with no length or separator between
  // them: "this", a count of 1, then the value 4.
  child(fields, 7).i32(4).text("this").i32(1).i32(-7).i32(4);
  expectForm(predicate, 1, fields);
}

TEST_F(PredicateTest, CompositesDeleteEachChildOnce) {
  int destroyed = 0;
  {
    OrPredicate predicate;
    // A null child is accepted between two real ones and must not disturb the deletion of its
    // neighbours.
    predicate.add(std::unique_ptr<Predicate>(new CountedPredicate(&destroyed)))
        .add(std::unique_ptr<Predicate>())
        .add(std::unique_ptr<Predicate>(new CountedPredicate(&destroyed)));
    NotPredicate negation(std::unique_ptr<Predicate>(new CountedPredicate(&destroyed)));
    // Nothing may be freed while the owners live. The inner scope then ends both of them before
    // the final count.
    EXPECT_EQ(0, destroyed);
  }
  // Two children of the OR and one of the negation make 3. A lower number would mean a leaked
  // child.
  EXPECT_EQ(3, destroyed);
}

TEST_F(PredicateTest, ReadDataIsRefusedWithTheKindsName) {
  SqlPredicate sql("a");
  AndPredicate andPredicate;
  OrPredicate orPredicate;
  // Braces again, so that this is an object and not a function declaration. The missing child does
  // not matter, because readData is refused in any case.
  NotPredicate notPredicate{std::unique_ptr<Predicate>()};
  BetweenPredicate<int> between("a", 1, 2);
  EqualPredicate<int> equal("a", 1);
  NotEqualPredicate<int> notEqual("a", 1);
  GreaterLessPredicate<int> greaterLess("a", 1, true, true);
  InPredicate<int> in("a", std::vector<int>());
  LikePredicate like("a", "b");
  ILikePredicate ilike("a", "b");
  RegexPredicate regex("a", "b");
  InstanceOfPredicate instanceOf("a");
  TruePredicate truePredicate;
  FalsePredicate falsePredicate;
  // Pairs each object with the name its exception must report. The pointers refer to the locals
  // above and own nothing.
  std::vector<std::pair<std::string, Predicate*> > kinds = {{"SqlPredicate", &sql},
                                                            {"AndPredicate", &andPredicate},
                                                            {"OrPredicate", &orPredicate},
                                                            {"NotPredicate", &notPredicate},
                                                            {"BetweenPredicate", &between},
                                                            {"EqualPredicate", &equal},
                                                            {"NotEqualPredicate", &notEqual},
                                                            {"GreaterLessPredicate", &greaterLess},
                                                            {"InPredicate", &in},
                                                            {"LikePredicate", &like},
                                                            {"ILikePredicate", &ilike},
                                                            {"RegexPredicate", &regex},
                                                            {"InstanceOfPredicate", &instanceOf},
                                                            {"TruePredicate", &truePredicate},
                                                            {"FalsePredicate", &falsePredicate}};
  // The input is empty on purpose of the check: a kind that tried to read a field would not end
  // with the refusal message compared below.
  std::vector<korvane::byte> nothing;
  serialization::pimpl::DataInput data(nothing, 0);
  serialization::ObjectDataInput in2(data, service_.getPortableContext());
  for (const auto& kind : kinds) {
    EXPECT_EQ(-32, kind.second->getFactoryId()) << kind.first;
    try {
      kind.second->readData(in2);
      ADD_FAILURE() << kind.first << " read data";
    } catch (const exception::IException& e) {
      // The source is built from the kind's name, for example "SqlPredicate::readData", so a class
      // that reports another kind's name fails here.
      EXPECT_EQ(kind.first + "::readData", e.getSource());
      EXPECT_EQ("Client should not need to use readData method!!!", e.getMessage());
    }
  }
}

// These are the literal attribute names that the tests above write into their fields. EXPECT_STREQ
// compares the characters, not the pointers.
TEST_F(PredicateTest, SpecialAttributeNames) {
  EXPECT_STREQ("__key", QueryConstants::getKeyAttributeName());
  EXPECT_STREQ("this", QueryConstants::getValueAttributeName());
}

}  // namespace
}  // namespace query
}  // namespace client
}  // namespace korvane
