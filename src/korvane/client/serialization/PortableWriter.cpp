// PortableWriter: forwards each field write to the real writer or the dry run.
#include "korvane/client/serialization/PortableWriter.h"

namespace korvane {
namespace client {
namespace serialization {

// Lets one piece of field-writing code serve two targets: a DefaultPortableWriter or a
// ClassDefinitionWriter. The constructor used sets one pointer, nulls the other and records the
// choice in isDefaultWriter_, which each method tests before forwarding. The two must agree, or a
// call would go through the null pointer.
PortableWriter::PortableWriter(pimpl::DefaultPortableWriter* defaultPortableWriter)
    : defaultPortableWriter_(defaultPortableWriter),
      classDefinitionWriter_(nullptr),
      isDefaultWriter_(true) {}

PortableWriter::PortableWriter(pimpl::ClassDefinitionWriter* classDefinitionWriter)
    : defaultPortableWriter_(nullptr),
      classDefinitionWriter_(classDefinitionWriter),
      isDefaultWriter_(false) {}

// Generates one forwarding method per line below. Both targets must have a method of the same name
// that accepts the value, as both branches are compiled.
#define KORVANE_FORWARD_WRITE_(Name, Type)                       \
  void PortableWriter::Name(const char* fieldName, Type value) { \
    if (isDefaultWriter_) {                                      \
      defaultPortableWriter_->Name(fieldName, value);            \
    } else {                                                     \
      classDefinitionWriter_->Name(fieldName, value);            \
    }                                                            \
  }

// For example, this line defines PortableWriter::writeInt(const char*, int). The pointer types are
// forwarded without a null test.
KORVANE_FORWARD_WRITE_(writeInt, int)
KORVANE_FORWARD_WRITE_(writeLong, long)
KORVANE_FORWARD_WRITE_(writeBoolean, bool)
KORVANE_FORWARD_WRITE_(writeByte, korvane::byte)
KORVANE_FORWARD_WRITE_(writeChar, int)
KORVANE_FORWARD_WRITE_(writeDouble, double)
KORVANE_FORWARD_WRITE_(writeFloat, float)
KORVANE_FORWARD_WRITE_(writeShort, short)
KORVANE_FORWARD_WRITE_(writeUTF, const std::string*)
KORVANE_FORWARD_WRITE_(writeByteArray, const std::vector<korvane::byte>*)
KORVANE_FORWARD_WRITE_(writeCharArray, const std::vector<char>*)
KORVANE_FORWARD_WRITE_(writeShortArray, const std::vector<short>*)
KORVANE_FORWARD_WRITE_(writeIntArray, const std::vector<int>*)
KORVANE_FORWARD_WRITE_(writeLongArray, const std::vector<long>*)
KORVANE_FORWARD_WRITE_(writeFloatArray, const std::vector<float>*)
KORVANE_FORWARD_WRITE_(writeDoubleArray, const std::vector<double>*)

#undef KORVANE_FORWARD_WRITE_

void PortableWriter::end() {
  // Ends only the target in use.
  if (isDefaultWriter_) {
    defaultPortableWriter_->end();
  } else {
    classDefinitionWriter_->end();
  }
}

// The reference comes from the chosen target, so raw data follows the same route as the fields.
ObjectDataOutput& PortableWriter::getRawDataOutput() {
  return isDefaultWriter_ ? defaultPortableWriter_->getRawDataOutput()
                          : classDefinitionWriter_->getRawDataOutput();
}

}  // namespace serialization
}  // namespace client
}  // namespace korvane
