// ClassDefinition: the field table of one portable class in one version.
#ifndef KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITION_H_
#define KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITION_H_

#include <map>
#include <string>
#include <vector>

#include "korvane/client/serialization/FieldDefinition.h"

namespace korvane {
namespace client {
namespace serialization {

// Filled once by ClassDefinitionBuilder::build, then only read, by any number of threads, through
// boost::shared_ptr. The one later change, setVersionIfNotSet, is made by the portable context before it
// publishes the definition.
class ClassDefinition {
 public:
  // Factory id 0, class id 0, version -1, no fields.
  ClassDefinition();
  ClassDefinition(int factoryId, int classId, int version);

  int getFactoryId() const { return factoryId_; }
  int getClassId() const { return classId_; }
  // -1: not set yet.
  int getVersion() const { return version_; }
  // Stores `version` only when the current version is negative.
  void setVersionIfNotSet(int version);

  int getFieldCount() const;
  // Appends a copy to the field list; the name's map entry becomes that copy, replacing any.
  void addFieldDef(const FieldDefinition& fieldDefinition);
  // `fieldName` is non-null and zero-terminated.
  bool hasField(const char* fieldName) const;
  // The field of that name, valid while this definition lives; IllegalArgumentException
  // ("ClassDefinition::getField", "Field (%s) does not exist") when there is none.
  const FieldDefinition& getField(const char* fieldName) const;
  FieldType getFieldType(const char* fieldName) const;
  // The fields in index order.
  const std::vector<FieldDefinition>& getFields() const { return fieldDefinitions_; }

  // Stream form: int32 factory id, class id, version; int16 field count; the fields in list order.
  void writeData(pimpl::DataOutput& out) const;
  // Reads the header and adds each field read; a count of 0 or less adds none.
  void readData(pimpl::DataInput& in);

 private:
  int factoryId_;
  int classId_;
  int version_;
  std::vector<FieldDefinition> fieldDefinitions_;
  std::map<std::string, FieldDefinition> fieldDefinitionsMap_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITION_H_
