// FieldType, FieldDefinition, ClassDefinition and ClassDefinitionBuilder.
#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/ClassDefinitionBuilder.h"

#include <gtest/gtest.h>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"

namespace korvane {
namespace client {
namespace serialization {
namespace {

// An id is kept in one byte: the low byte of 0x105 is 5, so FieldType(0x105) equals FieldType(5).
// A default-constructed FieldType equals TYPE_PORTABLE, so a type that was not set cannot be told
// from a portable one by comparing.
TEST(ClassDefinitionTest, FieldTypesCompareByIdAndKeepTheLowByte) {
  EXPECT_EQ(FieldTypes::TYPE_PORTABLE, FieldType());
  EXPECT_NE(FieldTypes::TYPE_INT, FieldTypes::TYPE_INT_ARRAY);
  EXPECT_EQ(17, FieldTypes::TYPE_DOUBLE_ARRAY.getId());
  EXPECT_EQ(FieldType(5), FieldType(0x105));
}

// The builder hands out indexes itself, from 0 in call order, so i, s and l get 0, 1 and 2. The
// order of the chained calls is therefore part of the definition. Without a third constructor
// argument the version is -1.
TEST(ClassDefinitionTest, BuilderNumbersFieldsInOrderOfAdding) {
  ClassDefinitionBuilder builder(1, 2);
  builder.addIntField("i").addUTFField("s").addLongArrayField("l");
  boost::shared_ptr<ClassDefinition> cd = builder.build();
  EXPECT_EQ(-1, cd->getVersion());
  EXPECT_EQ(3, cd->getFieldCount());
  EXPECT_EQ(0, cd->getField("i").getIndex());
  EXPECT_EQ(1, cd->getField("s").getIndex());
  EXPECT_EQ(FieldTypes::TYPE_UTF, cd->getFieldType("s"));
  EXPECT_EQ(2, cd->getField("l").getIndex());
  EXPECT_EQ(FieldTypes::TYPE_LONG_ARRAY, cd->getField("l").getType());
}

TEST(ClassDefinitionTest, EveryAddingOperationHasItsType) {
  ClassDefinitionBuilder builder(1, 2, 3);
  builder.addIntField("a").addLongField("b").addUTFField("c").addBooleanField("d").addByteField("e");
  builder.addCharField("f").addDoubleField("g").addFloatField("h").addShortField("i").addByteArrayField("j");
  builder.addCharArrayField("k").addIntArrayField("l").addLongArrayField("m").addDoubleArrayField("n");
  builder.addFloatArrayField("o").addShortArrayField("p");
  boost::shared_ptr<ClassDefinition> cd = builder.build();
  // Entry i is the type expected from the i-th adding call above, so the table and the chain must
  // be changed together.
  const FieldType expected[] = {
      FieldTypes::TYPE_INT,        FieldTypes::TYPE_LONG,         FieldTypes::TYPE_UTF,
      FieldTypes::TYPE_BOOLEAN,    FieldTypes::TYPE_BYTE,         FieldTypes::TYPE_CHAR,
      FieldTypes::TYPE_DOUBLE,     FieldTypes::TYPE_FLOAT,        FieldTypes::TYPE_SHORT,
      FieldTypes::TYPE_BYTE_ARRAY, FieldTypes::TYPE_CHAR_ARRAY,   FieldTypes::TYPE_INT_ARRAY,
      FieldTypes::TYPE_LONG_ARRAY, FieldTypes::TYPE_DOUBLE_ARRAY, FieldTypes::TYPE_FLOAT_ARRAY,
      FieldTypes::TYPE_SHORT_ARRAY};
  // ASSERT ends the test here if a field was lost, because the loop indexes the field list by
  // position.
  ASSERT_EQ(16, cd->getFieldCount());
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(expected[i], cd->getFields()[static_cast<size_t>(i)].getType()) << i;
  }
  EXPECT_EQ(3, cd->getVersion());
}

// addField takes a field that already carries an index, and that index must equal the number of
// fields added so far. On an empty builder 0 is next, so 1 is refused.
TEST(ClassDefinitionTest, AddFieldRequiresTheNextIndex) {
  ClassDefinitionBuilder builder(1, 2);
  try {
    builder.addField(FieldDefinition(1, "x", FieldTypes::TYPE_INT));
    FAIL();
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("ClassDefinitionBuilder::addField", e.getSource());
    EXPECT_EQ("Invalid field index. Index in definition:1, being added at index:0", e.getMessage());
  }
  // The refused field left no trace: index 0 is still the next one, and y then gets 1.
  builder.addField(FieldDefinition(0, "x", FieldTypes::TYPE_INT)).addIntField("y");
  EXPECT_EQ(1, builder.build()->getField("y").getIndex());
}

// build() closes the builder to new fields but may be called again, and the second call gives a
// separate object. The arguments 1, 7 and 2 differ, which shows that the message names the class
// id.
TEST(ClassDefinitionTest, BuiltBuilderRefusesFieldsButBuildsAgain) {
  ClassDefinitionBuilder builder(1, 7, 2);
  builder.addIntField("a");
  boost::shared_ptr<ClassDefinition> first = builder.build();
  try {
    builder.addIntField("b");
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("ClassDefinitionBuilder::check", e.getSource());
    EXPECT_EQ("ClassDefinition is already built for 7", e.getMessage());
  }
  boost::shared_ptr<ClassDefinition> second = builder.build();
  EXPECT_NE(first, second);
  // One field, not two: the refused b was not recorded.
  EXPECT_EQ(1, second->getFieldCount());
  EXPECT_EQ(2, second->getVersion());
}

TEST(ClassDefinitionTest, NestedFieldsCarryTheNestedIds) {
  ClassDefinitionBuilder builder(1, 2);
  boost::shared_ptr<ClassDefinition> zero(new ClassDefinition(5, 0, 0));
  try {
    // The class id of the nested definition is checked before a field is added. The array form
    // reports addPortableField as the source, so the text expected below is not the name of the
    // method called here.
    builder.addPortableArrayField("bad", zero);
    FAIL();
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("ClassDefinitionBuilder::addPortableField", e.getSource());
    EXPECT_EQ("Portable class id cannot be zero!", e.getMessage());
  }
  boost::shared_ptr<ClassDefinition> nested(new ClassDefinition(5, 6, 0));
  // The refused field took no index, so p starts at 0. It carries the ids of nested, 5 and 6, and
  // not the builder's own 1 and 2.
  builder.addPortableField("p", nested).addPortableArrayField("pa", nested);
  boost::shared_ptr<ClassDefinition> cd = builder.build();
  EXPECT_EQ(0, cd->getField("p").getIndex());
  EXPECT_EQ(5, cd->getField("p").getFactoryId());
  EXPECT_EQ(6, cd->getField("p").getClassId());
  EXPECT_EQ(FieldTypes::TYPE_PORTABLE_ARRAY, cd->getField("pa").getType());
}

TEST(ClassDefinitionTest, MissingFieldAndDuplicateNames) {
  ClassDefinitionBuilder builder(1, 2);
  // A repeated name is accepted. Both fields count, but lookup by name gives the later one, at
  // index 1.
  builder.addIntField("same").addUTFField("same");
  boost::shared_ptr<ClassDefinition> cd = builder.build();
  EXPECT_EQ(2, cd->getFieldCount());
  EXPECT_EQ(1, cd->getField("same").getIndex());
  EXPECT_FALSE(cd->hasField("other"));
  try {
    cd->getField("other");
    FAIL();
  } catch (const exception::IllegalArgumentException& e) {
    EXPECT_EQ("ClassDefinition::getField", e.getSource());
    EXPECT_EQ("Field (other) does not exist", e.getMessage());
  }
  // Asking for the type of an unknown name throws as well, rather than giving a default type.
  EXPECT_THROW(cd->getFieldType("other"), exception::IllegalArgumentException);
}

// The mark for an unset version is -1, which 3 replaces. 0 is a real version and stays.
TEST(ClassDefinitionTest, VersionIsSetOnlyWhenUnset) {
  ClassDefinition unset(1, 2, -1);
  unset.setVersionIfNotSet(3);
  EXPECT_EQ(3, unset.getVersion());
  ClassDefinition zero(1, 2, 0);
  zero.setVersionIfNotSet(3);
  EXPECT_EQ(0, zero.getVersion());
}

TEST(ClassDefinitionTest, StreamFormRoundTrips) {
  ClassDefinitionBuilder builder(3, 4, 5);
  // The nested ids 8 and 9 differ from the outer 3, 4 and 5, so ids that are swapped or taken from
  // the wrong definition show up after reading.
  boost::shared_ptr<ClassDefinition> nested(new ClassDefinition(8, 9, 0));
  builder.addIntField("a").addPortableField("p", nested);
  boost::shared_ptr<ClassDefinition> cd = builder.build();
  pimpl::DataOutput out;
  cd->writeData(out);
  std::unique_ptr<std::vector<korvane::byte> > bytes = out.toByteArray();
  pimpl::DataInput in(*bytes);
  ClassDefinition back;
  back.readData(in);
  EXPECT_EQ(3, back.getFactoryId());
  EXPECT_EQ(4, back.getClassId());
  EXPECT_EQ(5, back.getVersion());
  ASSERT_EQ(2, back.getFieldCount());
  EXPECT_EQ("p", back.getField("p").getName());
  EXPECT_EQ(1, back.getField("p").getIndex());
  EXPECT_EQ(8, back.getField("p").getFactoryId());
  EXPECT_EQ(9, back.getField("p").getClassId());
  EXPECT_EQ(FieldTypes::TYPE_PORTABLE, back.getField("p").getType());
  // Nothing is left over: readData consumed exactly the bytes that writeData produced, so whatever
  // follows a definition in a stream would start at the right place.
  EXPECT_EQ(0u, in.available());
}

}  // namespace
}  // namespace serialization
}  // namespace client
}  // namespace korvane
