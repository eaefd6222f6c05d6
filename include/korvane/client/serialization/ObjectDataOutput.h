// ObjectDataOutput: the writer user types and the library's own serializable classes write through.
#ifndef KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_H_
#define KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_H_

#include <memory>
#include <string>
#include <vector>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class Data;
class DataOutput;
class PortableContext;
class SerializerHolder;
}  // namespace pimpl

class IdentifiedDataSerializable;
class Portable;

// Forwards primitives, strings and arrays to a borrowed DataOutput and adds nested blobs and nested
// objects tagged with their type id. The discarding form (default constructor) accepts every write and
// keeps nothing; it serves the dry run that defines a portable class. Belongs to one serialization call on
// one thread; the DataOutput and the PortableContext must outlive it.
class ObjectDataOutput {
 public:
  ObjectDataOutput(pimpl::DataOutput& dataOutput, pimpl::PortableContext& portableContext);
  // The discarding form.
  ObjectDataOutput();

  ObjectDataOutput(const ObjectDataOutput&) = delete;
  ObjectDataOutput& operator=(const ObjectDataOutput&) = delete;

  void writeByte(int value);
  void writeBoolean(bool value);
  void writeChar(int value);
  void writeShort(int value);
  void writeInt(int value);
  void writeLong(int64_t value);
  void writeFloat(float value);
  void writeDouble(double value);

  // Null pointers write count -1.
  void writeByteArray(const std::vector<korvane::byte>* values);
  void writeBooleanArray(const std::vector<bool>* values);
  void writeCharArray(const std::vector<char>* values);
  void writeShortArray(const std::vector<short>* values);
  void writeIntArray(const std::vector<int>* values);
  void writeLongArray(const std::vector<long>* values);
  void writeFloatArray(const std::vector<float>* values);
  void writeDoubleArray(const std::vector<double>* values);

  // Raw bytes without a count.
  void write(const std::vector<korvane::byte>& bytes);
  void writeBytes(const korvane::byte* bytes, unsigned int length);

  // Null: int -1; otherwise the character count and the UTF-8 bytes.
  void writeUTF(const std::string* value);
  // Null: int -1. Otherwise the count, then each element: a null pointer as int -1, else a string.
  void writeUTFArray(const std::vector<std::string*>* values);

  // A null pointer or a Data without payload: int -1. Otherwise the whole blob, header included, as a
  // byte array (int32 length, then the bytes).
  void writeData(const pimpl::Data* data);

  // A nested object tagged with its type id: null as the id 0 alone; otherwise getKorvaneTypeId(object),
  // then the body: identified objects in the identified form, portables as factory id, class id, class
  // version and field table, built-in values (byte, bool, char, short, int, float, double, string) as
  // DataOutput writes them. The discarding form writes nothing.
  template <typename T>
  void writeObject(const T* object);

  // A new copy of the bytes written, owned by the caller; null for the discarding form.
  std::unique_ptr<std::vector<korvane::byte> > toByteArray() const;

  // The DataOutput's position; 0 and no effect for the discarding form.
  int position() const;
  void position(unsigned int newPosition);

 private:
  void writePortableBody(const Portable& object);
  void writeIdentifiedBody(const IdentifiedDataSerializable& object);
  void writeBuiltIn(korvane::byte value) { writeByte(value); }
  void writeBuiltIn(bool value) { writeBoolean(value); }
  void writeBuiltIn(char value) { writeChar(value); }
  void writeBuiltIn(short value) { writeShort(value); }
  void writeBuiltIn(int value) { writeInt(value); }
  void writeBuiltIn(float value) { writeFloat(value); }
  void writeBuiltIn(double value) { writeDouble(value); }
  void writeBuiltIn(const std::string& value) { writeUTF(&value); }

  pimpl::DataOutput* dataOutput_;
  pimpl::SerializerHolder* serializerHolder_;
  bool isEmpty_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/ObjectDataOutput-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_OBJECTDATAOUTPUT_H_
