// ClassDefinitionBuilder: index assignment, the checks on nested and ready-made fields, and build().
#include "korvane/client/serialization/ClassDefinitionBuilder.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {

// Gathers field definitions in order, giving each the next index from 0, and turns them into a
// ClassDefinition in build(). The typed add methods all end in addField or addNestedField, which
// share the index_ counter and the check that the builder is still open. Once build() has run,
// further adds throw. This constructor leaves the version at -1, which ClassDefinition treats as
// not set.
ClassDefinitionBuilder::ClassDefinitionBuilder(int factoryId, int classId)
    : factoryId_(factoryId), classId_(classId), version_(-1), index_(0), done_(false) {}

ClassDefinitionBuilder::ClassDefinitionBuilder(int factoryId, int classId, int version)
    : factoryId_(factoryId), classId_(classId), version_(version), index_(0), done_(false) {}

// Like the other plain typed adders below, this only picks the type constant; the open check and
// the index come from addField.
ClassDefinitionBuilder& ClassDefinitionBuilder::addIntField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_INT);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addLongField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_LONG);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addUTFField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_UTF);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addBooleanField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_BOOLEAN);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addByteField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_BYTE);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addCharField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_CHAR);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addDoubleField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_DOUBLE);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addFloatField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_FLOAT);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addShortField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_SHORT);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addByteArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_BYTE_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addCharArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_CHAR_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addIntArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_INT_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addLongArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_LONG_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addDoubleArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_DOUBLE_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addFloatArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_FLOAT_ARRAY);
}
ClassDefinitionBuilder& ClassDefinitionBuilder::addShortArrayField(const std::string& fieldName) {
  return addField(fieldName, FieldTypes::TYPE_SHORT_ARRAY);
}

// The nested class must already have a definition, because its factory and class ids are recorded
// with the field.
ClassDefinitionBuilder& ClassDefinitionBuilder::addPortableField(
    const std::string& fieldName, const boost::shared_ptr<ClassDefinition>& definition) {
  return addNestedField(fieldName, FieldTypes::TYPE_PORTABLE, definition);
}

// The definition describes the class of the elements; it passes the same checks as a single
// portable field.
ClassDefinitionBuilder& ClassDefinitionBuilder::addPortableArrayField(
    const std::string& fieldName, const boost::shared_ptr<ClassDefinition>& definition) {
  return addNestedField(fieldName, FieldTypes::TYPE_PORTABLE_ARRAY, definition);
}

// Shared by the single and the array form, so a failure in either is reported with
// addPortableField as its source.
ClassDefinitionBuilder& ClassDefinitionBuilder::addNestedField(
    const std::string& fieldName, const FieldType& type,
    const boost::shared_ptr<ClassDefinition>& definition) {
  check();
  // Class id 0 is refused because it is what a FieldDefinition holds when it has no nested class.
  // A null definition gets the same exception and message, and the null test must come first to
  // guard the call after it.
  if (!definition || definition->getClassId() == 0) {
    throw exception::IllegalArgumentException("ClassDefinitionBuilder::addPortableField",
                                              "Portable class id cannot be zero!");
  }
  // Only the two ids are copied; the nested definition itself is not kept.
  fieldDefinitions_.push_back(
      FieldDefinition(index_, fieldName, type, definition->getFactoryId(), definition->getClassId()));
  // Advanced only after the push, so an exception on the way leaves the index equal to the number
  // of stored fields.
  ++index_;
  return *this;
}

// Accepts a ready-made definition only if it carries the very index that comes next, which keeps
// index and list position equal. After two fields index_ is 2, so a definition with index 2 is
// stored, while one with index 3 throws and leaves the builder unchanged.
ClassDefinitionBuilder& ClassDefinitionBuilder::addField(const FieldDefinition& fieldDefinition) {
  check();
  if (fieldDefinition.getIndex() != index_) {
    char message[100];
    util::snprintf(message, sizeof(message),
                   "Invalid field index. Index in definition:%d, being added at index:%d",
                   fieldDefinition.getIndex(), index_);
    throw exception::IllegalArgumentException("ClassDefinitionBuilder::addField", message);
  }
  fieldDefinitions_.push_back(fieldDefinition);
  ++index_;
  return *this;
}

// The three-argument FieldDefinition leaves factory and class id at 0, marking a field with no
// nested class.
ClassDefinitionBuilder& ClassDefinitionBuilder::addField(const std::string& fieldName,
                                                         const FieldType& type) {
  check();
  fieldDefinitions_.push_back(FieldDefinition(index_, fieldName, type));
  ++index_;
  return *this;
}

// Copies the collected fields into a new definition on each call. It does not go through check(),
// so calling it again gives a separate object with equal content.
boost::shared_ptr<ClassDefinition> ClassDefinitionBuilder::build() {
  // Closes the builder before anything is created, so it stays closed even if the copying below
  // throws.
  done_ = true;
  boost::shared_ptr<ClassDefinition> definition(new ClassDefinition(factoryId_, classId_, version_));
  for (const FieldDefinition& fieldDefinition : fieldDefinitions_) {
    definition->addFieldDef(fieldDefinition);
  }
  return definition;
}

// Each add path calls this first, before any change to the fields or the index.
void ClassDefinitionBuilder::check() const {
  if (done_) {
    throw exception::KorvaneSerializationException(
        "ClassDefinitionBuilder::check",
        "ClassDefinition is already built for " + util::IOUtil::to_string(classId_));
  }
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane
