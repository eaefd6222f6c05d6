// MorphingPortableReader: defaults for missing fields and widening of narrower stored numbers.
#include "korvane/client/serialization/pimpl/MorphingPortableReader.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/FieldTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

namespace {

// Reads fields through a class definition that may differ from what the caller expects. A field
// the definition lacks yields a default without touching the input; a number stored in a narrower
// type is read by the base method for its stored type and then converted. The base reader repeats
// the lookup, checks the type and positions the input, so the stored type must be chosen before
// calling it. Number types with no accepted conversion end in throwIncompatible, whose noreturn
// mark lets the readers finish without a return value.
[[noreturn]] void throwIncompatible() {
  throw exception::KorvaneSerializationException("MorphingPortableReader::*", "IncompatibleClassChangeError");
}

// Default for a missing array field: a vector holding one value-initialised element, neither null
// nor empty. A caller cannot tell it from a stored array with a single zero.
template <typename T>
std::unique_ptr<std::vector<T> > oneZero() {
  return std::unique_ptr<std::vector<T> >(new std::vector<T>(1, T()));
}

}  // namespace

MorphingPortableReader::MorphingPortableReader(PortableContext& context, DataInput& input,
                                               const boost::shared_ptr<ClassDefinition>& cd)
    : PortableReaderBase(context, input, cd) {}

MorphingPortableReader::~MorphingPortableReader() {}

// Accepts a stored int, byte, char or short. A stored long, float or double is refused rather than
// narrowed.
int MorphingPortableReader::readInt(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return 0;
  }
  const FieldType type = cd_->getFieldType(fieldName);
  if (type == FieldTypes::TYPE_INT) {
    return PortableReaderBase::readInt(fieldName);
  }
  if (type == FieldTypes::TYPE_BYTE) {
    return PortableReaderBase::readByte(fieldName);
  }
  if (type == FieldTypes::TYPE_CHAR) {
    // Plain char is signed on some platforms and unsigned on others; the cast makes a stored byte
    // 0xFF widen to -1 on both instead of 255 on some.
    return static_cast<signed char>(PortableReaderBase::readChar(fieldName));
  }
  if (type == FieldTypes::TYPE_SHORT) {
    return PortableReaderBase::readShort(fieldName);
  }
  throwIncompatible();
}

// Takes the types readInt takes, plus long itself. Floating-point fields are refused, since
// converting them would drop the fraction.
long MorphingPortableReader::readLong(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return 0;
  }
  const FieldType type = cd_->getFieldType(fieldName);
  if (type == FieldTypes::TYPE_LONG) {
    return PortableReaderBase::readLong(fieldName);
  }
  if (type == FieldTypes::TYPE_INT) {
    return PortableReaderBase::readInt(fieldName);
  }
  if (type == FieldTypes::TYPE_BYTE) {
    return PortableReaderBase::readByte(fieldName);
  }
  if (type == FieldTypes::TYPE_CHAR) {
    return static_cast<signed char>(PortableReaderBase::readChar(fieldName));
  }
  if (type == FieldTypes::TYPE_SHORT) {
    return PortableReaderBase::readShort(fieldName);
  }
  throwIncompatible();
}

// Accepts float and the integer types up to int; a stored long or double ends in the exception.
float MorphingPortableReader::readFloat(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return 0;
  }
  const FieldType type = cd_->getFieldType(fieldName);
  if (type == FieldTypes::TYPE_FLOAT) {
    return PortableReaderBase::readFloat(fieldName);
  }
  if (type == FieldTypes::TYPE_INT) {
    // A float holds 24 significant bits, so larger ints may be rounded: 16777217 comes back as
    // 16777216.
    return static_cast<float>(PortableReaderBase::readInt(fieldName));
  }
  if (type == FieldTypes::TYPE_BYTE) {
    return PortableReaderBase::readByte(fieldName);
  }
  if (type == FieldTypes::TYPE_CHAR) {
    return static_cast<signed char>(PortableReaderBase::readChar(fieldName));
  }
  if (type == FieldTypes::TYPE_SHORT) {
    return PortableReaderBase::readShort(fieldName);
  }
  throwIncompatible();
}

// The widest of the conversions: it takes float, double and the integer types including long.
// Float and int values convert exactly.
double MorphingPortableReader::readDouble(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return 0;
  }
  const FieldType type = cd_->getFieldType(fieldName);
  if (type == FieldTypes::TYPE_FLOAT) {
    return PortableReaderBase::readFloat(fieldName);
  }
  if (type == FieldTypes::TYPE_DOUBLE) {
    return PortableReaderBase::readDouble(fieldName);
  }
  if (type == FieldTypes::TYPE_LONG) {
    // A double has 53 significant bits, so a long beyond that may be rounded: 9007199254740993
    // becomes 9007199254740992.
    return static_cast<double>(PortableReaderBase::readLong(fieldName));
  }
  if (type == FieldTypes::TYPE_INT) {
    return PortableReaderBase::readInt(fieldName);
  }
  if (type == FieldTypes::TYPE_BYTE) {
    return PortableReaderBase::readByte(fieldName);
  }
  if (type == FieldTypes::TYPE_CHAR) {
    return static_cast<signed char>(PortableReaderBase::readChar(fieldName));
  }
  if (type == FieldTypes::TYPE_SHORT) {
    return PortableReaderBase::readShort(fieldName);
  }
  throwIncompatible();
}

// Takes a stored byte or short. Unlike readInt, it refuses a stored char.
short MorphingPortableReader::readShort(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return 0;
  }
  const FieldType type = cd_->getFieldType(fieldName);
  if (type == FieldTypes::TYPE_BYTE) {
    return PortableReaderBase::readByte(fieldName);
  }
  if (type == FieldTypes::TYPE_SHORT) {
    return PortableReaderBase::readShort(fieldName);
  }
  throwIncompatible();
}

// Nothing is widened from here down: if the field exists under another type, the base reader's
// type check throws. The default covers a missing field, not a mismatched one.
bool MorphingPortableReader::readBoolean(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readBoolean(fieldName) : false;
}

korvane::byte MorphingPortableReader::readByte(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readByte(fieldName) : 0;
}

char MorphingPortableReader::readChar(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readChar(fieldName) : 0;
}

// A missing string reads as empty, not as a null pointer, so the caller may dereference the
// default.
std::unique_ptr<std::string> MorphingPortableReader::readUTF(const char* fieldName) {
  if (!cd_->hasField(fieldName)) {
    return std::unique_ptr<std::string>(new std::string());
  }
  return PortableReaderBase::readUTF(fieldName);
}

// The array readers convert no elements: a stored short array read as an int array fails in the
// base type check, although readInt would accept a single short.
std::unique_ptr<std::vector<korvane::byte> > MorphingPortableReader::readByteArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readByteArray(fieldName) : oneZero<korvane::byte>();
}

std::unique_ptr<std::vector<char> > MorphingPortableReader::readCharArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readCharArray(fieldName) : oneZero<char>();
}

std::unique_ptr<std::vector<int> > MorphingPortableReader::readIntArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readIntArray(fieldName) : oneZero<int>();
}

std::unique_ptr<std::vector<long> > MorphingPortableReader::readLongArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readLongArray(fieldName) : oneZero<long>();
}

std::unique_ptr<std::vector<double> > MorphingPortableReader::readDoubleArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readDoubleArray(fieldName) : oneZero<double>();
}

std::unique_ptr<std::vector<float> > MorphingPortableReader::readFloatArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readFloatArray(fieldName) : oneZero<float>();
}

std::unique_ptr<std::vector<short> > MorphingPortableReader::readShortArray(const char* fieldName) {
  return cd_->hasField(fieldName) ? PortableReaderBase::readShortArray(fieldName) : oneZero<short>();
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
