// ObjectDataOutput: forwarding to the DataOutput, nested blobs, and the identified and portable bodies.
#include "korvane/client/serialization/ObjectDataOutput.h"

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializerHolder.h"

namespace korvane {
namespace client {
namespace serialization {

// Gives serializers one writing interface over a DataOutput, with portable and identified bodies
// handed to the serializers in the context's SerializerHolder. The output and the context are kept
// as pointers and must outlive this object. A second, empty mode has no output behind it: there
// the plain writes do nothing, and isEmpty_ is tested before dataOutput_ is used.
ObjectDataOutput::ObjectDataOutput(pimpl::DataOutput& dataOutput, pimpl::PortableContext& portableContext)
    : dataOutput_(&dataOutput), serializerHolder_(&portableContext.getSerializerHolder()), isEmpty_(false) {}

// Builds the empty mode. Both pointers are null, so a new forwarding method needs the same
// isEmpty_ test as the ones below.
ObjectDataOutput::ObjectDataOutput() : dataOutput_(nullptr), serializerHolder_(nullptr), isEmpty_(true) {}

void ObjectDataOutput::writeByte(int value) {
  if (!isEmpty_) dataOutput_->writeByte(value);
}

void ObjectDataOutput::writeBoolean(bool value) {
  if (!isEmpty_) dataOutput_->writeBoolean(value);
}

void ObjectDataOutput::writeChar(int value) {
  if (!isEmpty_) dataOutput_->writeChar(value);
}

void ObjectDataOutput::writeShort(int value) {
  if (!isEmpty_) dataOutput_->writeShort(value);
}

void ObjectDataOutput::writeInt(int value) {
  if (!isEmpty_) dataOutput_->writeInt(value);
}

void ObjectDataOutput::writeLong(int64_t value) {
  if (!isEmpty_) dataOutput_->writeLong(value);
}

void ObjectDataOutput::writeFloat(float value) {
  if (!isEmpty_) dataOutput_->writeFloat(value);
}

void ObjectDataOutput::writeDouble(double value) {
  if (!isEmpty_) dataOutput_->writeDouble(value);
}

void ObjectDataOutput::writeByteArray(const std::vector<korvane::byte>* values) {
  if (!isEmpty_) dataOutput_->writeByteArray(values);
}

void ObjectDataOutput::writeBooleanArray(const std::vector<bool>* values) {
  if (!isEmpty_) dataOutput_->writeBooleanArray(values);
}

void ObjectDataOutput::writeCharArray(const std::vector<char>* values) {
  if (!isEmpty_) dataOutput_->writeCharArray(values);
}

void ObjectDataOutput::writeShortArray(const std::vector<short>* values) {
  if (!isEmpty_) dataOutput_->writeShortArray(values);
}

void ObjectDataOutput::writeIntArray(const std::vector<int>* values) {
  if (!isEmpty_) dataOutput_->writeIntArray(values);
}

void ObjectDataOutput::writeLongArray(const std::vector<long>* values) {
  if (!isEmpty_) dataOutput_->writeLongArray(values);
}

void ObjectDataOutput::writeFloatArray(const std::vector<float>* values) {
  if (!isEmpty_) dataOutput_->writeFloatArray(values);
}

void ObjectDataOutput::writeDoubleArray(const std::vector<double>* values) {
  if (!isEmpty_) dataOutput_->writeDoubleArray(values);
}

void ObjectDataOutput::write(const std::vector<korvane::byte>& bytes) {
  if (!isEmpty_) dataOutput_->write(bytes);
}

void ObjectDataOutput::writeBytes(const korvane::byte* bytes, unsigned int length) {
  if (!isEmpty_) dataOutput_->writeBytes(bytes, length);
}

void ObjectDataOutput::writeUTF(const std::string* value) {
  if (!isEmpty_) dataOutput_->writeUTF(value);
}

// Written here element by element instead of being forwarded. A null array becomes -1 and an empty
// one 0, so the two stay distinct; two strings give 2 and then each string.
void ObjectDataOutput::writeUTFArray(const std::vector<std::string*>* values) {
  if (isEmpty_) {
    return;
  }
  if (!values) {
    writeInt(-1);
    return;
  }
  writeInt(static_cast<int>(values->size()));
  for (const std::string* value : *values) {
    // Elements are pointers and are passed on as they are, with no null test here.
    writeUTF(value);
  }
}

// Writes a blob as its length followed by its bytes.
void ObjectDataOutput::writeData(const pimpl::Data* data) {
  if (isEmpty_) {
    return;
  }
  // A null pointer and a Data without payload both become a lone -1, so a reader cannot tell them
  // apart.
  if (!data || data->dataSize() == 0) {
    writeInt(-1);
    return;
  }
  // The length is totalSize, not the dataSize tested above, and must match the byte count written
  // next.
  writeInt(static_cast<int>(data->totalSize()));
  dataOutput_->writeBytes(data->bytes(), static_cast<unsigned>(data->totalSize()));
}

// The empty mode returns a null pointer, not an empty vector, so callers must test the result.
std::unique_ptr<std::vector<korvane::byte> > ObjectDataOutput::toByteArray() const {
  if (isEmpty_) {
    return std::unique_ptr<std::vector<korvane::byte> >();
  }
  return dataOutput_->toByteArray();
}

// Without an output the position is 0, however many writes were made.
int ObjectDataOutput::position() const { return isEmpty_ ? 0 : dataOutput_->position(); }

void ObjectDataOutput::position(unsigned int newPosition) {
  if (!isEmpty_) dataOutput_->position(newPosition);
}

// The ids come before the fields because ObjectDataInput::readPortable reads them, factory id
// first, before it calls the serializer. The fields then go directly to the DataOutput.
void ObjectDataOutput::writePortableBody(const Portable& object) {
  writeInt(object.getFactoryId());
  writeInt(object.getClassId());
  serializerHolder_->getPortableSerializer().write(*dataOutput_, object);
}

void ObjectDataOutput::writeIdentifiedBody(const IdentifiedDataSerializable& object) {
  // Hands over this wrapper, so the object's own writeData writes through it. No ids are written
  // at this level.
  serializerHolder_->getDataSerializer().write(*this, object);
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane
