// ObjectDataInput: forwarding to the DataInput, nested blobs, and the identified and portable bodies.
#include "korvane/client/serialization/ObjectDataInput.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializerHolder.h"
#include "korvane/util/IOUtil.h"

namespace korvane {
namespace client {
namespace serialization {

// Gives serializers one reading interface over a DataInput. Primitive, array and string reads go
// straight to that input, while portable and identified objects are handed to the serializers in
// the context's SerializerHolder. The object keeps only pointers, so the input and the context
// must outlive it. The read position belongs to the DataInput and is shared by all readers over
// it.
ObjectDataInput::ObjectDataInput(pimpl::DataInput& dataInput, pimpl::PortableContext& portableContext)
    : dataInput_(&dataInput),
      context_(&portableContext),
      serializerHolder_(&portableContext.getSerializerHolder()) {}

korvane::byte ObjectDataInput::readByte() { return dataInput_->readByte(); }
bool ObjectDataInput::readBoolean() { return dataInput_->readBoolean(); }
char ObjectDataInput::readChar() { return dataInput_->readChar(); }
short ObjectDataInput::readShort() { return dataInput_->readShort(); }
int ObjectDataInput::readInt() { return dataInput_->readInt(); }
int64_t ObjectDataInput::readLong() { return dataInput_->readLong(); }
float ObjectDataInput::readFloat() { return dataInput_->readFloat(); }
double ObjectDataInput::readDouble() { return dataInput_->readDouble(); }

// The array and string reads hand the caller the pointer that the DataInput returns, unchecked.
std::unique_ptr<std::vector<korvane::byte> > ObjectDataInput::readByteArray() {
  return dataInput_->readByteArray();
}
std::unique_ptr<std::vector<bool> > ObjectDataInput::readBooleanArray() {
  return dataInput_->readBooleanArray();
}
std::unique_ptr<std::vector<char> > ObjectDataInput::readCharArray() { return dataInput_->readCharArray(); }
std::unique_ptr<std::vector<short> > ObjectDataInput::readShortArray() {
  return dataInput_->readShortArray();
}
std::unique_ptr<std::vector<int> > ObjectDataInput::readIntArray() { return dataInput_->readIntArray(); }
std::unique_ptr<std::vector<long> > ObjectDataInput::readLongArray() { return dataInput_->readLongArray(); }
std::unique_ptr<std::vector<float> > ObjectDataInput::readFloatArray() {
  return dataInput_->readFloatArray();
}
std::unique_ptr<std::vector<double> > ObjectDataInput::readDoubleArray() {
  return dataInput_->readDoubleArray();
}
std::unique_ptr<std::vector<std::string> > ObjectDataInput::readUTFArray() {
  return dataInput_->readUTFArray();
}
std::unique_ptr<std::string> ObjectDataInput::readUTF() { return dataInput_->readUTF(); }

void ObjectDataInput::readFully(std::vector<korvane::byte>& bytes) { dataInput_->readFully(bytes); }
int ObjectDataInput::skipBytes(int count) { return dataInput_->skipBytes(count); }
int ObjectDataInput::position() { return dataInput_->position(); }
// Moves the shared DataInput, so any other ObjectDataInput over it continues from the new place
// too.
void ObjectDataInput::position(int newPosition) { dataInput_->position(newPosition); }

// Reads the blob as a byte array and hands that buffer to the Data; the content is not
// deserialized.
pimpl::Data ObjectDataInput::readData() { return pimpl::Data(dataInput_->readByteArray()); }

// Fills an object the caller has already created. The two ids must be read here first, because
// they precede the fields and the portable serializer takes them as arguments.
void ObjectDataInput::readPortable(Portable* object) {
  const int factoryId = readInt();
  const int classId = readInt();
  serializerHolder_->getPortableSerializer().read(*dataInput_, *object, factoryId, classId);
}

void ObjectDataInput::readDataSerializable(IdentifiedDataSerializable* object) {
  // Passes this wrapper, not the bare DataInput as readPortable does, so the object's own read
  // code gets the full interface.
  serializerHolder_->getDataSerializer().read(*this, *object);
}

// The comparison and its outcome on a mismatch are left to the context's constants.
void ObjectDataInput::checkClassType(int expectedTypeId, int receivedTypeId) const {
  context_->getConstants().checkClassType(expectedTypeId, receivedTypeId);
}

// Turns a missing serializer into an exception naming the type id and type name, so the returned
// pointer is never null.
boost::shared_ptr<SerializerBase> ObjectDataInput::serializerFor(int typeId, const char* typeName) const {
  boost::shared_ptr<SerializerBase> serializer = serializerHolder_->serializerFor(typeId);
  if (!serializer) {
    throw exception::KorvaneSerializationException(
        "ObjectDataInput::readInternal", "No serializer found for serializerId :" +
                                             util::IOUtil::to_string(typeId) + ", typename :" + typeName);
  }
  return serializer;
}

void ObjectDataInput::readWithSerializer(SerializerBase& serializer, void* object) {
  // The temporary wrapper shares the DataInput and context, so what the serializer consumes also
  // moves this object's position.
  ObjectDataInput input(*dataInput_, *context_);
  serializer.read(input, object);
}

// The nesting state is not held here, so calls through different wrappers reach the same
// DataInput.
void ObjectDataInput::enterNestedObject() { dataInput_->enterNestedObject(); }

void ObjectDataInput::leaveNestedObject() { dataInput_->leaveNestedObject(); }

}  // namespace serialization
}  // namespace client
}  // namespace korvane
