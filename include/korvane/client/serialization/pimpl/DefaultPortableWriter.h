// DefaultPortableWriter: writes the field table of one portable object into a DataOutput.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_H_

#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/FieldDefinition.h"
#include "korvane/client/serialization/FieldType.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

class Portable;

namespace pimpl {

class DataOutput;
class PortableContext;
class SerializerHolder;

// The field table, from B, the position at which the writer is made (n = the definition's field count;
// positions are absolute in the DataOutput):
//   B: int32 end position (filled by end())   B+4: int32 n   B+8: n int32 slots (entry position of the
//   field of index i, 0 when not written)   B+8+4n: int32 raw-data slot (0: no raw data)
//   then one entry per written field in write order: int16 name length, name bytes, type byte, value;
//   then raw data. Nested portable value: null flag byte (1 absent), int32 factory id, int32 class id, and
//   when present the class version and field table. Portable array value: int32 count k, factory id, class
//   id, k int32 element slots, then each element's class version and field table.
// A short-lived value for one object on one thread; everything it points to outlives it. Failures throw
// KorvaneSerializationException ("PortableWriter::setPosition" and others) and leave the bytes written so
// far, which the failing serialization call drops.
class DefaultPortableWriter {
 public:
  // Lays out the table head and reserves the slots at the output's current position.
  DefaultPortableWriter(PortableContext& context, const boost::shared_ptr<ClassDefinition>& definition,
                        DataOutput& output);

  DefaultPortableWriter(const DefaultPortableWriter&) = delete;
  DefaultPortableWriter& operator=(const DefaultPortableWriter&) = delete;

  void writeInt(const char* fieldName, int value);
  void writeLong(const char* fieldName, long value);  // 8 bytes, sign-extended
  void writeBoolean(const char* fieldName, bool value);
  void writeByte(const char* fieldName, korvane::byte value);
  void writeChar(const char* fieldName, int value);
  void writeDouble(const char* fieldName, double value);
  void writeFloat(const char* fieldName, float value);
  void writeShort(const char* fieldName, short value);
  void writeUTF(const char* fieldName, const std::string* value);
  void writeByteArray(const char* fieldName, const std::vector<korvane::byte>* values);
  void writeCharArray(const char* fieldName, const std::vector<char>* values);
  void writeShortArray(const char* fieldName, const std::vector<short>* values);
  void writeIntArray(const char* fieldName, const std::vector<int>* values);
  void writeLongArray(const char* fieldName, const std::vector<long>* values);
  void writeFloatArray(const char* fieldName, const std::vector<float>* values);
  void writeDoubleArray(const char* fieldName, const std::vector<double>* values);

  // A nested portable; null writes the absent form with the field definition's ids. A present object must
  // be of the field's class (checkPortableAttributes).
  template <typename T>
  void writePortable(const char* fieldName, const T* portable);
  // An array of nested portables, all of the field's class.
  template <typename T>
  void writePortableArray(const char* fieldName, const std::vector<T>& portables);

  // Fills in the end position. Called once, after writePortable returned.
  void end();
  // The writer for raw data; fills in the raw-data slot on the first call. No field may follow.
  ObjectDataOutput& getRawDataOutput();

  // Starts the entry of a field: checks it (no raw data yet, a field of the definition, not yet written),
  // fills its slot and writes the entry head. Returns the field's definition.
  FieldDefinition setPosition(const char* fieldName, const FieldType& fieldType);
  // Writes `portable`'s class version and field table at the current position.
  void write(const Portable& portable);
  // KorvaneSerializationException unless the object's ids are the field definition's.
  void checkPortableAttributes(const FieldDefinition& fieldDefinition, const Portable& portable);

 private:
  void writeNestedHead(const FieldDefinition& fieldDefinition, const Portable* portable);
  int writePortableArrayHead(const FieldDefinition& fieldDefinition, int count);
  void writePortableArrayElement(const FieldDefinition& fieldDefinition, int slotsPosition, int index,
                                 const Portable& portable);

  bool raw_;
  SerializerHolder* serializerHolder_;
  DataOutput* dataOutput_;
  ObjectDataOutput objectDataOutput_;
  int begin_;
  int offset_;
  std::set<std::string> writtenFields_;
  boost::shared_ptr<ClassDefinition> cd_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/pimpl/DefaultPortableWriter-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEWRITER_H_
