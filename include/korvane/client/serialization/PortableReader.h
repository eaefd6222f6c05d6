// PortableReader: the facade a portable's readPortable reads its fields through, by name.
#ifndef KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_H_
#define KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_H_

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

class ClassDefinition;
class ObjectDataInput;

namespace pimpl {
class DataInput;
class PortableContext;
class PortableReaderBase;
}  // namespace pimpl

// Owns the default reader (stream version = local version) or the morphing reader and forwards to it.
// Move-only: moving hands the reader over and leaves the source without one. Field names are non-null and
// zero-terminated. Owned results pass to the caller; strings and arrays are null when the stream holds
// null. Failures throw (see the readers) and end the deserialization as a whole.
class PortableReader {
 public:
  // Makes the reader, which reads the table head at the input's position and can throw.
  PortableReader(pimpl::PortableContext& context, pimpl::DataInput& input,
                 const boost::shared_ptr<ClassDefinition>& cd, bool isDefaultReader);
  PortableReader(PortableReader&& other) noexcept;
  PortableReader& operator=(PortableReader&& other) noexcept;
  ~PortableReader();

  PortableReader(const PortableReader&) = delete;
  PortableReader& operator=(const PortableReader&) = delete;

  int readInt(const char* fieldName);
  long readLong(const char* fieldName);  // an int64 in the stream, narrowed where long is 32 bits
  bool readBoolean(const char* fieldName);
  korvane::byte readByte(const char* fieldName);
  char readChar(const char* fieldName);  // the second of the value's two bytes
  double readDouble(const char* fieldName);
  float readFloat(const char* fieldName);
  short readShort(const char* fieldName);
  std::unique_ptr<std::string> readUTF(const char* fieldName);
  std::unique_ptr<std::vector<korvane::byte> > readByteArray(const char* fieldName);
  std::unique_ptr<std::vector<char> > readCharArray(const char* fieldName);
  std::unique_ptr<std::vector<int> > readIntArray(const char* fieldName);
  std::unique_ptr<std::vector<long> > readLongArray(const char* fieldName);
  std::unique_ptr<std::vector<double> > readDoubleArray(const char* fieldName);
  std::unique_ptr<std::vector<float> > readFloatArray(const char* fieldName);
  std::unique_ptr<std::vector<short> > readShortArray(const char* fieldName);

  // A new T (a Portable with a default constructor) read from a nested portable field, owned by the
  // caller; null when the stream holds an absent object.
  template <typename T>
  std::unique_ptr<T> readPortable(const char* fieldName);
  // The elements of a portable array field; empty for an empty array.
  template <typename T>
  std::vector<T> readPortableArray(const char* fieldName);

  // The reader of the raw data; no field may be read afterwards.
  ObjectDataInput& getRawDataInput();
  // Moves the input to the portable's end position.
  void end();

  bool isDefaultReader() const { return isDefaultReader_; }

 private:
  // The owned reader; IllegalStateException for a facade that was moved from.
  pimpl::PortableReaderBase& reader();

  bool isDefaultReader_;
  std::unique_ptr<pimpl::PortableReaderBase> reader_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/PortableReader-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PORTABLEREADER_H_
