// PortableContext: registration under versions, class versions, and rebuilding definitions from streams.
#include "korvane/client/serialization/pimpl/PortableContext.h"

#include <gtest/gtest.h>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/ClassDefinitionBuilder.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/PortableVersionHelper.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;

// Counts its dry runs.
class Counted : public Portable {
 public:
  // Static so that the const writePortable can count. It outlives the fixture, so a test sets it
  // to 0 before counting.
  static int writes;
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 2; }
  void writePortable(PortableWriter& writer) const override {
    ++writes;
    writer.writeInt("a", 1);
  }
  void readPortable(PortableReader&) override {}
};
int Counted::writes = 0;

// The class version is chosen per object, so one type can stand for version 3 in one test step and
// for the refused -1 in the next.
class Versioned : public VersionedPortable {
 public:
  explicit Versioned(int version = 3) : version_(version) {}
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 9; }
  int getClassVersion() const override { return version_; }
  void writePortable(PortableWriter& writer) const override { writer.writeInt("a", 1); }
  void readPortable(PortableReader&) override {}

 private:
  int version_;
};

class PortableContextTest : public ::testing::Test {
 protected:
  PortableContextTest() : context_(0, constants_) {}

  // Members are constructed in declaration order, so constants_ has to stay above context_, whose
  // constructor is handed it.
  SerializationConstants constants_;
  PortableContext context_;
};

// The first call runs writePortable once to learn the fields and stores the result. The second
// call finds it, which shows in the same pointer coming back and in a count of 1, not 2.
TEST_F(PortableContextTest, PlainPortableIsDefinedOnceUnderTheConfiguredVersion) {
  Counted::writes = 0;
  Counted portable;
  boost::shared_ptr<ClassDefinition> cd = context_.lookupOrRegisterClassDefinition(portable);
  EXPECT_EQ(0, cd->getVersion());
  EXPECT_EQ(cd, context_.lookupClassDefinition(1, 2, 0));
  EXPECT_EQ(cd, context_.lookupOrRegisterClassDefinition(portable));
  EXPECT_EQ(1, Counted::writes);
  // The version is part of the lookup: the class is known under version 0, yet asking for 1 gives
  // an empty pointer.
  EXPECT_FALSE(context_.lookupClassDefinition(1, 2, 1));
}

TEST_F(PortableContextTest, VersionedPortableUsesItsOwnVersion) {
  Versioned three(3);
  EXPECT_EQ(3, context_.lookupOrRegisterClassDefinition(three)->getVersion());
  // The second argument is a fallback. A versioned portable overrides it (3, not 7), while a plain
  // one or a null pointer gets the 7.
  EXPECT_EQ(3, PortableVersionHelper::getVersion(&three, 7));
  Counted plain;
  EXPECT_EQ(7, PortableVersionHelper::getVersion(&plain, 7));
  EXPECT_EQ(7, PortableVersionHelper::getVersion(nullptr, 7));
  Versioned negative(-1);
  // The exception's source and message are compared too, which EXPECT_THROW cannot do. FAIL() ends
  // the test if nothing is thrown.
  try {
    context_.lookupOrRegisterClassDefinition(negative);
    FAIL();
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("PortableVersionHelper:getVersion", e.getSource());
    EXPECT_EQ("Version cannot be negative!", e.getMessage());
  }
}

// The first id fills the upper 32 bits of the key and the second is cut to its low 28 bits. Two
// second ids that differ by a multiple of 2^28 therefore share a key: 2 and 268435458 are the same
// here.
TEST_F(PortableContextTest, CombinedKeyKeepsTheLowVersionBits) {
  EXPECT_EQ((static_cast<int64_t>(1) << 32) | 2, ClassDefinitionContext::combineToLong(1, 2));
  // Without the mask, -1 widened to 64 bits would be all ones and would wipe out the factory id in
  // the upper half.
  EXPECT_EQ((static_cast<int64_t>(1) << 32) | 0x0FFFFFFF, ClassDefinitionContext::combineToLong(1, -1));
  EXPECT_EQ(ClassDefinitionContext::combineToLong(1, 2),
            ClassDefinitionContext::combineToLong(1, 2 + (1 << 28)));
  EXPECT_EQ(static_cast<int64_t>(0xFFFFFFFF00000000ULL), ClassDefinitionContext::combineToLong(-1, 0));
}

// A later registration under the same ids and version takes the place of the earlier one, and the
// caller gets back the object it passed in. The comparisons are of pointers, so an equal copy
// would not pass.
TEST_F(PortableContextTest, RegistrationReplacesAndReturnsTheArgument) {
  boost::shared_ptr<ClassDefinition> first(new ClassDefinition(1, 2, 0));
  boost::shared_ptr<ClassDefinition> second(new ClassDefinition(1, 2, 0));
  EXPECT_EQ(first, context_.registerClassDefinition(first));
  EXPECT_EQ(second, context_.registerClassDefinition(second));
  EXPECT_EQ(second, context_.lookupClassDefinition(1, 2, 0));

  SerializationConstants constants;
  PortableContext five(5, constants);
  // Version -1 means "not set". Registering writes the context's version 5 into the passed object
  // itself, so it is then found under 5.
  boost::shared_ptr<ClassDefinition> unversioned(new ClassDefinition(1, 2, -1));
  five.registerClassDefinition(unversioned);
  EXPECT_EQ(5, unversioned->getVersion());
  EXPECT_EQ(unversioned, five.lookupClassDefinition(1, 2, 5));
}

// For a class version, -1 stands for "none recorded". Recording the same number again is accepted,
// a different one throws, and the failed call leaves the 4 in place.
TEST_F(PortableContextTest, FirstRecordedClassVersionStays) {
  EXPECT_EQ(-1, context_.getClassVersion(77, 2));
  context_.setClassVersion(1, 2, 4);
  context_.setClassVersion(1, 2, 4);
  try {
    context_.setClassVersion(1, 2, 5);
    FAIL();
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("ClassDefinitionContext::setClassVersion", e.getSource());
    EXPECT_EQ("Class-id: 2 is already registered!", e.getMessage());
  }
  EXPECT_EQ(4, context_.getClassVersion(1, 2));
  EXPECT_EQ(context_.getClassDefinitionContext(77), context_.getClassDefinitionContext(77));
}

// The field table of a class 1/4 with one field: a nested portable "p" of class 1/3 (absent or present).
BytesBuilder tableWithNested(bool absent) {
  BytesBuilder b;
  // positions count from the start of this buffer; the table starts at 0
  b.i32(0).i32(1).i32(16).i32(0);  // end (ignored), count, slot 0 -> 16, raw 0
  // The flag byte is 1 for an absent portable. The factory and class ids follow it in both cases,
  // so a reader learns the field's class even when there is no value.
  b.entry("p", 0).i8(absent ? 1 : 0).i32(1).i32(3);
  if (!absent) {
    b.i32(0);  // nested version
    // Slots hold positions in the whole buffer, not offsets within the nested table. The entry "p"
    // ends at 29 and the version at 33, so the nested table starts at 33 and its field "x" lies at
    // 33 + 16 = 49.
    const int nested = b.size();
    b.i32(0).i32(1).i32(nested + 16).i32(0).entry("x", 5).i32(9);
  }
  return b;
}

TEST_F(PortableContextTest, AbsentNestedPortableLeavesTheDefinitionUnregistered) {
  Bytes bytes = tableWithNested(true).bytes();
  DataInput in(bytes);
  boost::shared_ptr<ClassDefinition> cd = context_.readClassDefinition(in, 1, 4, 0);
  ASSERT_EQ(1, cd->getFieldCount());
  EXPECT_EQ(FieldTypes::TYPE_PORTABLE, cd->getField("p").getType());
  EXPECT_EQ(1, cd->getField("p").getFactoryId());
  EXPECT_EQ(3, cd->getField("p").getClassId());
  // The stream names class 1/3 but has no field table for it, so the definition of 1/4 is returned
  // to the caller without being kept.
  EXPECT_FALSE(context_.lookupClassDefinition(1, 4, 0));
  EXPECT_FALSE(context_.lookupClassDefinition(1, 3, 0));
}

TEST_F(PortableContextTest, PresentNestedPortableRegistersBoth) {
  Bytes bytes = tableWithNested(false).bytes();
  DataInput in(bytes);
  boost::shared_ptr<ClassDefinition> cd = context_.readClassDefinition(in, 1, 4, 0);
  EXPECT_EQ(cd, context_.lookupClassDefinition(1, 4, 0));
  // The nested field table is in the stream this time, so reading the outer class also defines
  // 1/3, under the version 0 written before that table.
  boost::shared_ptr<ClassDefinition> nested = context_.lookupClassDefinition(1, 3, 0);
  ASSERT_TRUE(nested);
  EXPECT_EQ(FieldTypes::TYPE_INT, nested->getField("x").getType());
}

TEST_F(PortableContextTest, PortableArrayRegistersTheElementClassFromItsFirstElement) {
  BytesBuilder b;
  b.i32(0).i32(1).i32(16).i32(0);
  b.entry("arr", 10).i32(2).i32(1).i32(3);
  const int slots = b.size();
  // The array entry ends at 34 and its two slots take 8 bytes, which puts the first element at 42
  // and the second at 42 + 28 = 70.
  const int first = slots + 8;
  const int second = first + 28;  // version, table head of 16 bytes, one int entry of 8
  b.i32(first).i32(second);
  // Each element opens with its version, so its field lies 4 + 16 = 20 bytes after the element's
  // start: at 62 here and at 90 in the next one.
  b.i32(0).i32(0).i32(1).i32(first + 20).i32(0).entry("x", 5).i32(1);
  b.i32(0).i32(0).i32(1).i32(second + 20).i32(0).entry("x", 5).i32(2);
  Bytes bytes = b.bytes();
  DataInput in(bytes);
  boost::shared_ptr<ClassDefinition> cd = context_.readClassDefinition(in, 1, 4, 0);
  EXPECT_EQ(FieldTypes::TYPE_PORTABLE_ARRAY, cd->getField("arr").getType());
  EXPECT_EQ(3, cd->getField("arr").getClassId());
  EXPECT_TRUE(context_.lookupClassDefinition(1, 3, 0));
  EXPECT_TRUE(context_.lookupClassDefinition(1, 4, 0));
}

TEST_F(PortableContextTest, EmptyPortableArrayKeepsTheStreamsIdsButRegistersNothing) {
  BytesBuilder b;
  b.i32(0).i32(1).i32(16).i32(0).entry("arr", 10).i32(0).i32(1).i32(3);
  Bytes bytes = b.bytes();
  DataInput in(bytes);
  boost::shared_ptr<ClassDefinition> cd = context_.readClassDefinition(in, 1, 4, 0);
  // With a length of 0 there is no element to take a field table from. The ids written after the
  // length are still kept, but as with an absent nested portable the class is not registered.
  EXPECT_EQ(1, cd->getField("arr").getFactoryId());
  EXPECT_EQ(3, cd->getField("arr").getClassId());
  EXPECT_FALSE(context_.lookupClassDefinition(1, 4, 0));
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
