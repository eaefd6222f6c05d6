// FieldDefinition: one field of a portable class definition: slot index, name, type and nested class ids.
#ifndef KORVANE_CLIENT_SERIALIZATION_FIELDDEFINITION_H_
#define KORVANE_CLIENT_SERIALIZATION_FIELDDEFINITION_H_

#include <string>

#include "korvane/client/serialization/FieldType.h"

namespace korvane {
namespace client {
namespace serialization {

namespace pimpl {
class DataOutput;
class DataInput;
}  // namespace pimpl

// A plain value. The two ids name the nested class of TYPE_PORTABLE and TYPE_PORTABLE_ARRAY fields and are
// 0 for every other type.
class FieldDefinition {
 public:
  FieldDefinition();
  FieldDefinition(int index, const std::string& fieldName, const FieldType& type);
  // Note the order: factory id before class id.
  FieldDefinition(int index, const std::string& fieldName, const FieldType& type, int factoryId, int classId);

  int getIndex() const { return index_; }
  std::string getName() const { return fieldName_; }
  const FieldType& getType() const { return type_; }
  int getFactoryId() const { return factoryId_; }
  int getClassId() const { return classId_; }

  // Stream form: int32 index, name as a string, type byte, int32 factory id, int32 class id.
  void writeData(pimpl::DataOutput& out) const;
  void readData(pimpl::DataInput& in);

 private:
  int index_;
  std::string fieldName_;
  FieldType type_;
  int classId_;
  int factoryId_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_FIELDDEFINITION_H_
