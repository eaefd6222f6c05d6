// PortableReader: owns the default or morphing reader and forwards to it.
#include "korvane/client/serialization/PortableReader.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DefaultPortableReader.h"
#include "korvane/client/serialization/pimpl/MorphingPortableReader.h"

namespace korvane {
namespace client {
namespace serialization {

// Reads portable fields by name through one of two inner readers, chosen once at construction and
// owned from then on. Every later call goes through reader(), which finds the inner reader or
// throws. The object can be moved, and the source of a move then has no inner reader left.
PortableReader::PortableReader(pimpl::PortableContext& context, pimpl::DataInput& input,
                               const boost::shared_ptr<ClassDefinition>& cd, bool isDefaultReader)
    : isDefaultReader_(isDefaultReader) {
  if (isDefaultReader) {
    // Both kinds take the same arguments and are used through PortableReaderBase, so after this
    // choice no read method has to know which one it has.
    reader_.reset(new pimpl::DefaultPortableReader(context, input, cd));
  } else {
    reader_.reset(new pimpl::MorphingPortableReader(context, input, cd));
  }
}

// Takes over the inner reader and leaves the other object without one, so any read on that object
// throws IllegalStateException. Its isDefaultReader_ flag is only copied and still shows the old
// value.
PortableReader::PortableReader(PortableReader&& other) noexcept
    : isDefaultReader_(other.isDefaultReader_), reader_(std::move(other.reader_)) {}

PortableReader& PortableReader::operator=(PortableReader&& other) noexcept {
  // Assigning an object to itself changes nothing.
  if (this != &other) {
    isDefaultReader_ = other.isDefaultReader_;
    // An inner reader already held here is replaced, and its place in the input is not finished by
    // a call to end().
    reader_ = std::move(other.reader_);
  }
  return *this;
}

PortableReader::~PortableReader() {}

// The single way to the inner reader. Using reader_ directly would dereference null after a move,
// where this gives a clear exception.
pimpl::PortableReaderBase& PortableReader::reader() {
  if (!reader_) {
    throw exception::IllegalStateException("PortableReader::reader", "This reader was handed over");
  }
  return *reader_;
}

// Field lookup and type handling happen in the inner reader; the name is passed on unchanged.
int PortableReader::readInt(const char* fieldName) { return reader().readInt(fieldName); }
long PortableReader::readLong(const char* fieldName) { return reader().readLong(fieldName); }
bool PortableReader::readBoolean(const char* fieldName) { return reader().readBoolean(fieldName); }
korvane::byte PortableReader::readByte(const char* fieldName) { return reader().readByte(fieldName); }
char PortableReader::readChar(const char* fieldName) { return reader().readChar(fieldName); }
double PortableReader::readDouble(const char* fieldName) { return reader().readDouble(fieldName); }
float PortableReader::readFloat(const char* fieldName) { return reader().readFloat(fieldName); }
short PortableReader::readShort(const char* fieldName) { return reader().readShort(fieldName); }

// Strings and arrays come back as owning pointers, passed from the inner reader to the caller
// without a null test.
std::unique_ptr<std::string> PortableReader::readUTF(const char* fieldName) {
  return reader().readUTF(fieldName);
}

std::unique_ptr<std::vector<korvane::byte> > PortableReader::readByteArray(const char* fieldName) {
  return reader().readByteArray(fieldName);
}
std::unique_ptr<std::vector<char> > PortableReader::readCharArray(const char* fieldName) {
  return reader().readCharArray(fieldName);
}
std::unique_ptr<std::vector<int> > PortableReader::readIntArray(const char* fieldName) {
  return reader().readIntArray(fieldName);
}
std::unique_ptr<std::vector<long> > PortableReader::readLongArray(const char* fieldName) {
  return reader().readLongArray(fieldName);
}
std::unique_ptr<std::vector<double> > PortableReader::readDoubleArray(const char* fieldName) {
  return reader().readDoubleArray(fieldName);
}
std::unique_ptr<std::vector<float> > PortableReader::readFloatArray(const char* fieldName) {
  return reader().readFloatArray(fieldName);
}
std::unique_ptr<std::vector<short> > PortableReader::readShortArray(const char* fieldName) {
  return reader().readShortArray(fieldName);
}

// Returns a reference obtained from the inner reader, not a new input made here.
ObjectDataInput& PortableReader::getRawDataInput() { return reader().getRawDataInput(); }

// Also goes through reader(), so calling it on a moved-from object throws.
void PortableReader::end() { reader().end(); }

}  // namespace serialization
}  // namespace client
}  // namespace korvane
