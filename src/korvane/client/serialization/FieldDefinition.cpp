// FieldDefinition: construction and the stream form.
#include "korvane/client/serialization/FieldDefinition.h"

#include <memory>

#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"

namespace korvane {
namespace client {
namespace serialization {

// Describes one field by index, name, type and, for nested portables, the factory and class ids of
// the nested class. The empty form exists to be filled by readData, which must follow the order of
// writeData exactly.
FieldDefinition::FieldDefinition() : index_(0), type_(0), classId_(0), factoryId_(0) {}

// Both nested ids stay 0 for a field without a nested class.
FieldDefinition::FieldDefinition(int index, const std::string& fieldName, const FieldType& type)
    : index_(index), fieldName_(fieldName), type_(type), classId_(0), factoryId_(0) {}

FieldDefinition::FieldDefinition(int index, const std::string& fieldName, const FieldType& type,
                                 int factoryId, int classId)
    : index_(index), fieldName_(fieldName), type_(type), classId_(classId), factoryId_(factoryId) {}

void FieldDefinition::writeData(pimpl::DataOutput& out) const {
  out.writeInt(index_);
  out.writeUTF(&fieldName_);
  // The type travels as its one-byte id, and readData rebuilds the FieldType from that byte.
  out.writeByte(type_.getId());
  out.writeInt(factoryId_);
  out.writeInt(classId_);
}

void FieldDefinition::readData(pimpl::DataInput& in) {
  index_ = in.readInt();
  std::unique_ptr<std::string> name = in.readUTF();
  // A null name from the stream becomes an empty string, so fieldName_ needs no null state.
  fieldName_ = name ? *name : std::string();
  type_ = FieldType(in.readByte());
  factoryId_ = in.readInt();
  classId_ = in.readInt();
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane
