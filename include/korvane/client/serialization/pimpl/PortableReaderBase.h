// PortableReaderBase: reads the fields of one portable object by name through its slot table.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_H_

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/FieldDefinition.h"
#include "korvane/client/serialization/FieldType.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

class Portable;

namespace pimpl {

class DataInput;
class PortableContext;
class SerializerHolder;

// Reads a field table (see DefaultPortableWriter.h) described by the stream's class definition. The
// virtual reads, as implemented here, are the default reader's: each names a field the definition has,
// with exactly its type. Positions come from the stream and are untrusted: slot and raw-data positions
// outside the part of the buffer that follows the table head, negative name lengths and counts, and a
// raw-data slot of 0 (no raw data written) are refused with KorvaneSerializationException; positions past
// the end fail through the data input. Belongs to one deserialization on one thread.
class PortableReaderBase {
 public:
  // Reads the table head at the input's position (just after the class version).
  PortableReaderBase(PortableContext& context, DataInput& input,
                     const boost::shared_ptr<ClassDefinition>& cd);
  virtual ~PortableReaderBase();

  PortableReaderBase(const PortableReaderBase&) = delete;
  PortableReaderBase& operator=(const PortableReaderBase&) = delete;

  virtual int readInt(const char* fieldName);
  virtual long readLong(const char* fieldName);
  virtual bool readBoolean(const char* fieldName);
  virtual korvane::byte readByte(const char* fieldName);
  virtual char readChar(const char* fieldName);
  virtual double readDouble(const char* fieldName);
  virtual float readFloat(const char* fieldName);
  virtual short readShort(const char* fieldName);
  virtual std::unique_ptr<std::string> readUTF(const char* fieldName);
  virtual std::unique_ptr<std::vector<korvane::byte> > readByteArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<char> > readCharArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<int> > readIntArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<long> > readLongArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<double> > readDoubleArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<float> > readFloatArray(const char* fieldName);
  virtual std::unique_ptr<std::vector<short> > readShortArray(const char* fieldName);

  // The position of the named field's value, after checking that no raw data was reached and that the
  // definition has the field with type `fieldType`.
  int readPosition(const char* fieldName, const FieldType& fieldType);
  // Moves the input to readPosition(fieldName, fieldType).
  void setPosition(const char* fieldName, const FieldType& fieldType);
  // Moves the input to the portable's end position, whatever was read.
  void end();
  // The reader of the raw data, positioned at it on the first call; no field may be read afterwards.
  ObjectDataInput& getRawDataInput();
  // KorvaneSerializationException unless both ids are the field definition's.
  void checkFactoryAndClass(const FieldDefinition& fieldDefinition, int factoryId, int classId);
  // Reads a nested portable into `portable` (a caller-made object, never null), or sets the caller's
  // pointer to null when the stream holds none.
  void getPortableInstance(const char* fieldName, Portable*& portable);
  // Reads a portable array into the caller-made objects of `portables`, which must hold at least as many
  // objects as the stream has elements (KorvaneSerializationException otherwise).
  void getPortableInstancesArray(const char* fieldName, std::vector<Portable*>& portables);
  // The portable serializer's read of a nested object.
  void read(DataInput& input, Portable& portable, int factoryId, int classId);

  // A new T read from the nested portable field, owned by the caller; null when the stream holds none.
  template <typename T>
  std::unique_ptr<T> readPortable(const char* fieldName);
  // The elements of a portable array field, each a new T; the count is checked before any T is made.
  template <typename T>
  std::vector<T> readPortableArray(const char* fieldName);

 protected:
  boost::shared_ptr<ClassDefinition> cd_;
  DataInput* dataInput_;
  SerializerHolder* serializerHolder_;
  int finalPosition_;
  ObjectDataInput objectDataInput_;
  int offset_;
  bool raw_;

 private:
  struct PortableArrayHead {
    int count;
    int factoryId;
    int classId;
    int slotsPosition;
  };

  PortableArrayHead readPortableArrayHead(const char* fieldName);
  void readPortableArrayElements(const PortableArrayHead& head, const std::vector<Portable*>& elements);
  // First byte after the slot table and the raw-data slot.
  int entriesStart() const;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/pimpl/PortableReaderBase-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLEREADERBASE_H_
