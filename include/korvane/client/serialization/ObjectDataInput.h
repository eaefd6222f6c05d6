// ObjectDataInput: the reader user types and the library's own serializable classes read through.
#ifndef KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_H_
#define KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_H_

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class Data;
class DataInput;
class PortableContext;
class SerializerHolder;
}  // namespace pimpl

class IdentifiedDataSerializable;
class Portable;
class SerializerBase;

// Forwards primitive, string and array reads to a borrowed DataInput (see its checks on untrusted bytes)
// and adds nested blobs and nested objects tagged with their type id. Belongs to one deserialization call
// on one thread; the DataInput and the PortableContext must outlive it. After a failure the DataInput's
// position stays where the failing read left it.
class ObjectDataInput {
 public:
  ObjectDataInput(pimpl::DataInput& dataInput, pimpl::PortableContext& portableContext);

  ObjectDataInput(const ObjectDataInput&) = delete;
  ObjectDataInput& operator=(const ObjectDataInput&) = delete;

  korvane::byte readByte();  // unsigned
  bool readBoolean();
  char readChar();
  short readShort();
  int readInt();
  int64_t readLong();
  float readFloat();
  double readDouble();

  // Owned by the caller; null for count -1.
  std::unique_ptr<std::vector<korvane::byte> > readByteArray();
  std::unique_ptr<std::vector<bool> > readBooleanArray();
  std::unique_ptr<std::vector<char> > readCharArray();
  std::unique_ptr<std::vector<short> > readShortArray();
  std::unique_ptr<std::vector<int> > readIntArray();
  std::unique_ptr<std::vector<long> > readLongArray();
  std::unique_ptr<std::vector<float> > readFloatArray();
  std::unique_ptr<std::vector<double> > readDoubleArray();
  std::unique_ptr<std::vector<std::string> > readUTFArray();
  std::unique_ptr<std::string> readUTF();

  void readFully(std::vector<korvane::byte>& bytes);
  int skipBytes(int count);
  int position();
  void position(int newPosition);

  // A nested blob in the byte-array form: count -1 gives a Data without a buffer; otherwise a Data that
  // takes the bytes (1 to 7 bytes: the Data constructor's IllegalArgumentException).
  pimpl::Data readData();

  // Reads the factory and class ids, then the portable's version and field table into `object`.
  void readPortable(Portable* object);
  // Reads the identified form into `object`.
  void readDataSerializable(IdentifiedDataSerializable* object);

  // A nested object tagged with its type id: null (after 4 bytes) for id 0. Otherwise a new T, owned by
  // the caller, after the id has been checked against getKorvaneTypeId (ClassCastException on a
  // mismatch); identified, portable and built-in bodies are read here, any other id through the user
  // serializer registered for it. On failure the new object is freed and the exception passes on.
  template <typename T>
  std::unique_ptr<T> readObject();

  // Reads the body of a T whose type id has been read: byte, bool, char, short, int, long, float, double
  // and string directly (a null string leaves `object` unchanged); any other T through the user serializer
  // registered for `typeId`, or KorvaneSerializationException ("ObjectDataInput::readInternal") when none is.
  template <typename T>
  void readInternal(int typeId, T* object);

 private:
  void checkClassType(int expectedTypeId, int receivedTypeId) const;
  boost::shared_ptr<SerializerBase> serializerFor(int typeId, const char* typeName) const;
  void readWithSerializer(SerializerBase& serializer, void* object);
  void enterNestedObject();
  void leaveNestedObject();

  pimpl::DataInput* dataInput_;
  pimpl::PortableContext* context_;
  pimpl::SerializerHolder* serializerHolder_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/ObjectDataInput-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_OBJECTDATAINPUT_H_
