// DefaultPortableWriter: the field table head, field entries and nested portables of one object.
#include "korvane/client/serialization/pimpl/DefaultPortableWriter.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializerHolder.h"
#include "korvane/util/IOUtil.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

namespace {

// Writes one object as a table followed by its field entries: an end position, the field count, a
// slot per field, a slot for raw data, then the entries in the order the caller writes them. A
// typed field write goes through setPosition, which stores the entry's start in the field's slot
// and writes name and type, after which the value follows at the current position. Slots hold
// positions in the whole output, not offsets from the object. Fields come first, getRawDataOutput
// ends them, and end() fills in the end position last.
const char kSetPositionSource[] = "PortableWriter::setPosition";
const char kCheckSource[] = "DefaultPortableWriter::::checkPortableAttributes";
// Names travel with an int16 length.
const size_t kMaxFieldNameLength = 32767;

}  // namespace

// Reserves the table so that its slots can be patched later. With two fields and an output at
// position 0, the end position takes bytes 0 to 3, the count 4 to 7, offset_ becomes 8, the field
// slots sit at 8 and 12, the raw slot at 16, and entries start at 20. The output and the context's
// serializer holder are kept as raw pointers and must outlive the writer.
DefaultPortableWriter::DefaultPortableWriter(PortableContext& context,
                                             const boost::shared_ptr<ClassDefinition>& definition,
                                             DataOutput& output)
    : raw_(false),
      serializerHolder_(&context.getSerializerHolder()),
      dataOutput_(&output),
      objectDataOutput_(output, context),
      begin_(output.position()),
      offset_(0),
      cd_(definition) {
  dataOutput_->writeZeroBytes(4);  // end position, filled by end()
  objectDataOutput_.writeInt(cd_->getFieldCount());
  // Taken after the count, because the slot addresses are computed from here; objectDataOutput_
  // was built on the same output, so its write moves this position too.
  offset_ = dataOutput_->position();
  dataOutput_->writeZeroBytes(4 * cd_->getFieldCount() + 4);  // field slots and the raw-data slot
}

void DefaultPortableWriter::writeInt(const char* fieldName, int value) {
  setPosition(fieldName, FieldTypes::TYPE_INT);
  dataOutput_->writeInt(value);
}

void DefaultPortableWriter::writeLong(const char* fieldName, long value) {
  setPosition(fieldName, FieldTypes::TYPE_LONG);
  // long has 32 bits on some platforms, 64-bit Windows among them, so the cast fixes the width
  // handed to the output.
  dataOutput_->writeLong(static_cast<int64_t>(value));
}

void DefaultPortableWriter::writeBoolean(const char* fieldName, bool value) {
  setPosition(fieldName, FieldTypes::TYPE_BOOLEAN);
  dataOutput_->writeBoolean(value);
}

void DefaultPortableWriter::writeByte(const char* fieldName, korvane::byte value) {
  setPosition(fieldName, FieldTypes::TYPE_BYTE);
  dataOutput_->writeByte(value);
}

void DefaultPortableWriter::writeChar(const char* fieldName, int value) {
  setPosition(fieldName, FieldTypes::TYPE_CHAR);
  dataOutput_->writeChar(value);
}

void DefaultPortableWriter::writeDouble(const char* fieldName, double value) {
  setPosition(fieldName, FieldTypes::TYPE_DOUBLE);
  dataOutput_->writeDouble(value);
}

void DefaultPortableWriter::writeFloat(const char* fieldName, float value) {
  setPosition(fieldName, FieldTypes::TYPE_FLOAT);
  dataOutput_->writeFloat(value);
}

void DefaultPortableWriter::writeShort(const char* fieldName, short value) {
  setPosition(fieldName, FieldTypes::TYPE_SHORT);
  dataOutput_->writeShort(value);
}

void DefaultPortableWriter::writeUTF(const char* fieldName, const std::string* value) {
  setPosition(fieldName, FieldTypes::TYPE_UTF);
  dataOutput_->writeUTF(value);
}

void DefaultPortableWriter::writeByteArray(const char* fieldName, const std::vector<korvane::byte>* values) {
  setPosition(fieldName, FieldTypes::TYPE_BYTE_ARRAY);
  dataOutput_->writeByteArray(values);
}

void DefaultPortableWriter::writeCharArray(const char* fieldName, const std::vector<char>* values) {
  setPosition(fieldName, FieldTypes::TYPE_CHAR_ARRAY);
  dataOutput_->writeCharArray(values);
}

void DefaultPortableWriter::writeShortArray(const char* fieldName, const std::vector<short>* values) {
  setPosition(fieldName, FieldTypes::TYPE_SHORT_ARRAY);
  dataOutput_->writeShortArray(values);
}

void DefaultPortableWriter::writeIntArray(const char* fieldName, const std::vector<int>* values) {
  setPosition(fieldName, FieldTypes::TYPE_INT_ARRAY);
  dataOutput_->writeIntArray(values);
}

void DefaultPortableWriter::writeLongArray(const char* fieldName, const std::vector<long>* values) {
  setPosition(fieldName, FieldTypes::TYPE_LONG_ARRAY);
  dataOutput_->writeLongArray(values);
}

void DefaultPortableWriter::writeFloatArray(const char* fieldName, const std::vector<float>* values) {
  setPosition(fieldName, FieldTypes::TYPE_FLOAT_ARRAY);
  dataOutput_->writeFloatArray(values);
}

void DefaultPortableWriter::writeDoubleArray(const char* fieldName, const std::vector<double>* values) {
  setPosition(fieldName, FieldTypes::TYPE_DOUBLE_ARRAY);
  dataOutput_->writeDoubleArray(values);
}

// Patches the four bytes reserved at begin_ with the current position. A field that was not
// written keeps slot 0, which PortableReaderBase refuses when that field is read.
void DefaultPortableWriter::end() { dataOutput_->writeInt(begin_, dataOutput_->position()); }

ObjectDataOutput& DefaultPortableWriter::getRawDataOutput() {
  if (!raw_) {
    // The raw slot follows the last field slot: with offset_ 8 and two fields it is at 16. Later
    // calls must not fill it again, since raw bytes may have been written by then and the recorded
    // start would move past them.
    dataOutput_->writeInt(offset_ + 4 * cd_->getFieldCount(), dataOutput_->position());
  }
  raw_ = true;
  return objectDataOutput_;
}

// Opens a field's entry and leaves the output where the value belongs. The checks run before the
// first byte goes out, so a refused field changes neither the output nor writtenFields_. For a
// field "id" at index 0, with offset_ 8 and the output at 20, slot 8 receives 20, the entry head
// takes bytes 20 to 24 and the value starts at 25.
FieldDefinition DefaultPortableWriter::setPosition(const char* fieldName, const FieldType& fieldType) {
  if (raw_) {
    throw exception::KorvaneSerializationException(
        kSetPositionSource, "Cannot write Portable fields after getRawDataOutput() is called!");
  }
  FieldDefinition fieldDefinition;
  try {
    fieldDefinition = cd_->getField(fieldName);
  } catch (exception::IllegalArgumentException& e) {
    // Rethrown with the class id, factory id and version, because the name alone does not tell
    // which definition lacks the field.
    throw exception::KorvaneSerializationException(
        kSetPositionSource,
        "KorvaneSerializationException( Invalid field name: '" + std::string(fieldName) +
            "' for ClassDefinition {class id: " + util::IOUtil::to_string(cd_->getClassId()) +
            ", factoryId:" + util::IOUtil::to_string(cd_->getFactoryId()) +
            ", version: " + util::IOUtil::to_string(cd_->getVersion()) + "}. Error:" + e.what());
  }
  // A second entry under the same name would redirect the slot and leave the first entry
  // unreachable.
  if (writtenFields_.find(fieldName) != writtenFields_.end()) {
    throw exception::KorvaneSerializationException(
        kSetPositionSource, "Field '" + std::string(fieldName) + "' has already been written!");
  }
  const std::string name(fieldName);
  if (name.size() > kMaxFieldNameLength) {
    throw exception::KorvaneSerializationException(
        kSetPositionSource, "Field name is longer than 32767 bytes: '" + name.substr(0, 64) + "...'");
  }
  writtenFields_.insert(name);
  // The position is taken before the entry's own bytes are written, so the slot points at the name
  // length, where the readers begin.
  dataOutput_->writeInt(offset_ + 4 * fieldDefinition.getIndex(), dataOutput_->position());
  dataOutput_->writeShort(static_cast<int>(name.size()));
  dataOutput_->writeBytes(reinterpret_cast<const korvane::byte*>(name.data()),
                          static_cast<unsigned int>(name.size()));
  dataOutput_->writeByte(fieldType.getId());
  return fieldDefinition;
}

void DefaultPortableWriter::write(const Portable& portable) {
  serializerHolder_->getPortableSerializer().write(*dataOutput_, portable);
}

void DefaultPortableWriter::checkPortableAttributes(const FieldDefinition& fieldDefinition,
                                                    const Portable& portable) {
  if (fieldDefinition.getFactoryId() != portable.getFactoryId()) {
    throw exception::KorvaneSerializationException(
        kCheckSource, std::string("Wrong Portable type! Templated portable types are not supported! ") +
                          " Expected factory-id: " + util::IOUtil::to_string(fieldDefinition.getFactoryId()) +
                          ", Actual factory-id: " + util::IOUtil::to_string(portable.getFactoryId()));
  }
  if (fieldDefinition.getClassId() != portable.getClassId()) {
    throw exception::KorvaneSerializationException(
        kCheckSource, std::string("Wrong Portable type! Templated portable types are not supported! ") +
                          "Expected class-id: " + util::IOUtil::to_string(fieldDefinition.getClassId()) +
                          ", Actual class-id: " + util::IOUtil::to_string(portable.getClassId()));
  }
}

// Writes the whole nested value, not just its head: null flag, factory id, class id, then the
// object itself. For null the ids come from the field definition, since the reader reads and
// compares them before it acts on the flag.
void DefaultPortableWriter::writeNestedHead(const FieldDefinition& fieldDefinition,
                                            const Portable* portable) {
  const bool isNull = portable == nullptr;
  dataOutput_->writeBoolean(isNull);
  if (isNull) {
    dataOutput_->writeInt(fieldDefinition.getFactoryId());
    dataOutput_->writeInt(fieldDefinition.getClassId());
    return;
  }
  checkPortableAttributes(fieldDefinition, *portable);
  dataOutput_->writeInt(portable->getFactoryId());
  dataOutput_->writeInt(portable->getClassId());
  write(*portable);
}

// Returns where the element slots start, which writePortableArrayElement needs to patch them. The
// ids are written for an empty array too, as the reader expects them after the count. With count 3
// and slots from 40, the slots are at 40, 44 and 48 and the first element goes to 52.
int DefaultPortableWriter::writePortableArrayHead(const FieldDefinition& fieldDefinition, int count) {
  dataOutput_->writeInt(count);
  dataOutput_->writeInt(fieldDefinition.getFactoryId());
  dataOutput_->writeInt(fieldDefinition.getClassId());
  const int slotsPosition = dataOutput_->position();
  dataOutput_->writeZeroBytes(4 * count);
  return slotsPosition;
}

// Elements are appended at the current position and found through their slots. The index must lie
// between 0 and count - 1, because the slot address is computed from it alone; index 2 with slots
// from 40 patches position 48.
void DefaultPortableWriter::writePortableArrayElement(const FieldDefinition& fieldDefinition,
                                                      int slotsPosition, int index,
                                                      const Portable& portable) {
  checkPortableAttributes(fieldDefinition, portable);
  dataOutput_->writeInt(slotsPosition + 4 * index, dataOutput_->position());
  write(portable);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
