// PortableWriter: the facade a portable's writePortable writes its fields through, by name.
#ifndef KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_H_
#define KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_H_

#include <string>
#include <vector>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

class ObjectDataOutput;

namespace pimpl {
class ClassDefinitionWriter;
class DefaultPortableWriter;
}  // namespace pimpl

// Forwards every operation to the writer it was made over: the real one, or the dry run that defines the
// class. Field names are non-null, zero-terminated and fit an int16 length; each field is written once.
// Pointers to strings and arrays may be null (written as count -1). Lives for one writePortable call.
class PortableWriter {
 public:
  explicit PortableWriter(pimpl::DefaultPortableWriter* defaultPortableWriter);
  explicit PortableWriter(pimpl::ClassDefinitionWriter* classDefinitionWriter);

  PortableWriter(const PortableWriter&) = delete;
  PortableWriter& operator=(const PortableWriter&) = delete;

  void writeInt(const char* fieldName, int value);
  // The platform's long, 8 bytes in the stream (sign-extended where long is 32 bits).
  void writeLong(const char* fieldName, long value);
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

  // A nested portable of class T (a Portable with a default constructor); null writes it as absent.
  template <typename T>
  void writePortable(const char* fieldName, const T* portable);
  // An absent nested portable of class T.
  template <typename T>
  void writeNullPortable(const char* fieldName);
  // An array of nested portables of class T.
  template <typename T>
  void writePortableArray(const char* fieldName, const std::vector<T>& portables);

  void end();
  // The writer for raw data that only the object itself reads back; no field may be written after it.
  ObjectDataOutput& getRawDataOutput();

 private:
  pimpl::DefaultPortableWriter* defaultPortableWriter_;
  pimpl::ClassDefinitionWriter* classDefinitionWriter_;
  bool isDefaultWriter_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/PortableWriter-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PORTABLEWRITER_H_
