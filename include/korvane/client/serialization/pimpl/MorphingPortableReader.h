// MorphingPortableReader: reads a stream written with another class version than the local one.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_MORPHINGPORTABLEREADER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_MORPHINGPORTABLEREADER_H_

#include "korvane/client/serialization/pimpl/PortableReaderBase.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// A field the stream lacks reads as a default (0, false, an empty string, a one-element array holding 0)
// without touching the input. Numbers stored narrower are widened: readInt takes int, byte (0 to 255),
// char and short (sign-extended); readLong also int; readFloat int and narrower; readDouble float, long
// and narrower; readShort byte. Another stored type fails readInt, readLong, readFloat, readDouble and
// readShort with KorvaneSerializationException "IncompatibleClassChangeError", the other reads with the
// base's type check. Nested portable fields are read as the base reads them.
class MorphingPortableReader : public PortableReaderBase {
 public:
  MorphingPortableReader(PortableContext& context, DataInput& input,
                         const boost::shared_ptr<ClassDefinition>& cd);
  ~MorphingPortableReader() override;

  int readInt(const char* fieldName) override;
  long readLong(const char* fieldName) override;
  bool readBoolean(const char* fieldName) override;
  korvane::byte readByte(const char* fieldName) override;
  char readChar(const char* fieldName) override;
  double readDouble(const char* fieldName) override;
  float readFloat(const char* fieldName) override;
  short readShort(const char* fieldName) override;
  std::unique_ptr<std::string> readUTF(const char* fieldName) override;
  std::unique_ptr<std::vector<korvane::byte> > readByteArray(const char* fieldName) override;
  std::unique_ptr<std::vector<char> > readCharArray(const char* fieldName) override;
  std::unique_ptr<std::vector<int> > readIntArray(const char* fieldName) override;
  std::unique_ptr<std::vector<long> > readLongArray(const char* fieldName) override;
  std::unique_ptr<std::vector<double> > readDoubleArray(const char* fieldName) override;
  std::unique_ptr<std::vector<float> > readFloatArray(const char* fieldName) override;
  std::unique_ptr<std::vector<short> > readShortArray(const char* fieldName) override;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_MORPHINGPORTABLEREADER_H_
