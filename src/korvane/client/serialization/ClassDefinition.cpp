// ClassDefinition: field lookup by name and the stream form.
#include "korvane/client/serialization/ClassDefinition.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {

// Describes one class by factory id, class id, version and an ordered list of fields. Fields are
// kept twice: a vector holds the order used for counting and writing, and a map serves lookup by
// name. A negative version means not set yet.
ClassDefinition::ClassDefinition() : factoryId_(0), classId_(0), version_(-1) {}

ClassDefinition::ClassDefinition(int factoryId, int classId, int version)
    : factoryId_(factoryId), classId_(classId), version_(version) {}

// The first non-negative version stays: from -1, a call with 3 sets 3, and a later call with 5
// changes nothing.
void ClassDefinition::setVersionIfNotSet(int version) {
  if (version_ < 0) {
    version_ = version;
  }
}

int ClassDefinition::getFieldCount() const { return static_cast<int>(fieldDefinitions_.size()); }

void ClassDefinition::addFieldDef(const FieldDefinition& fieldDefinition) {
  fieldDefinitions_.push_back(fieldDefinition);
  // Both containers must be filled together, or a field would be written but not found by name, or
  // the reverse.
  fieldDefinitionsMap_[fieldDefinition.getName()] = fieldDefinition;
}

bool ClassDefinition::hasField(const char* fieldName) const {
  return fieldDefinitionsMap_.find(fieldName) != fieldDefinitionsMap_.end();
}

// The reference points into the map, so it must not outlive this definition. An unknown name
// throws; use hasField to test first.
const FieldDefinition& ClassDefinition::getField(const char* fieldName) const {
  std::map<std::string, FieldDefinition>::const_iterator it = fieldDefinitionsMap_.find(fieldName);
  if (it == fieldDefinitionsMap_.end()) {
    char message[200];
    util::snprintf(message, sizeof(message), "Field (%s) does not exist", fieldName);
    throw exception::IllegalArgumentException("ClassDefinition::getField", message);
  }
  return it->second;
}

FieldType ClassDefinition::getFieldType(const char* fieldName) const { return getField(fieldName).getType(); }

void ClassDefinition::writeData(pimpl::DataOutput& out) const {
  out.writeInt(factoryId_);
  out.writeInt(classId_);
  out.writeInt(version_);
  out.writeShort(static_cast<int>(fieldDefinitions_.size()));
  for (const FieldDefinition& fieldDefinition : fieldDefinitions_) {
    fieldDefinition.writeData(out);
  }
}

// Reads in the order of writeData. Fields are appended through addFieldDef without clearing
// earlier ones, so call it on a definition that has none.
void ClassDefinition::readData(pimpl::DataInput& in) {
  factoryId_ = in.readInt();
  classId_ = in.readInt();
  version_ = in.readInt();
  int count = in.readShort();
  for (int i = 0; i < count; ++i) {
    FieldDefinition fieldDefinition;
    fieldDefinition.readData(in);
    addFieldDef(fieldDefinition);
  }
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane
