// PortableReaderBase: the table head, positioned field reads, raw data and nested portables.
#include "korvane/client/serialization/pimpl/PortableReaderBase.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializerHolder.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

namespace {

// Reads one object back from the table of slots that precedes its field entries. The constructor
// consumes the end position and field count and remembers where the slots start; a typed read then
// looks up the field's index in the class definition, follows its slot to the entry, skips name
// and type, and reads the value there. Since the readers share one input and move it, a position
// must be set right before the read that needs it. Asking for raw data shuts off field reads, and
// end() moves the input past the object.
const char kConstructorSource[] = "[DefaultPortableReader::DefaultPortableReader]";
const char kPositionSource[] = "PortableReader::getPosition ";
const char kCheckSource[] = "DefaultPortableReader::checkFactoryAndClass ";

// Shared by the field, raw data and array element checks; the first argument says which kind of
// position was refused.
[[noreturn]] void throwBadPosition(const char* what, int position) {
  char message[100];
  util::snprintf(message, sizeof(message), "Invalid %s position in stream: %d", what, position);
  throw exception::KorvaneSerializationException(kPositionSource, message);
}

}  // namespace

// The input must stand at the object's first byte, and the definition must describe the stored
// version, since the slots are addressed by its field indexes. The input and the context's
// serializer holder are kept as pointers and must outlive the reader.
PortableReaderBase::PortableReaderBase(PortableContext& context, DataInput& input,
                                       const boost::shared_ptr<ClassDefinition>& cd)
    : cd_(cd),
      dataInput_(&input),
      serializerHolder_(&context.getSerializerHolder()),
      finalPosition_(0),
      objectDataInput_(input, context),
      offset_(0),
      raw_(false) {
  int fieldCount;
  // A failure while reading the two head values is rethrown as a serialization error that names
  // this constructor and keeps the original text.
  try {
    finalPosition_ = input.readInt();
    fieldCount = input.readInt();
  } catch (exception::IException& e) {
    throw exception::KorvaneSerializationException(kConstructorSource, e.what());
  }
  // The count sets the size of the slot table. With another count, the raw slot and the start of
  // the entries would be computed at the wrong place.
  if (fieldCount != cd_->getFieldCount()) {
    char message[50];
    util::snprintf(message, sizeof(message), "Field count[%d] in stream does not match %d", fieldCount,
                   cd_->getFieldCount());
    throw exception::IllegalStateException(kConstructorSource, message);
  }
  // A position equal to the input size is allowed, because the object may be the last thing in the
  // input.
  if (finalPosition_ < 0 || static_cast<size_t>(finalPosition_) > input.size()) {
    char message[100];
    util::snprintf(message, sizeof(message), "Invalid end position in stream: %d", finalPosition_);
    throw exception::KorvaneSerializationException(kConstructorSource, message);
  }
  // The input now stands on the first slot. For an object that starts at 0 this is 8.
  offset_ = input.position();
}

PortableReaderBase::~PortableReaderBase() {}

// First position after the field slots and the raw slot, and so the lowest one a slot may point
// to: with offset_ 8 and two fields it is 8 + 8 + 4 = 20.
int PortableReaderBase::entriesStart() const { return offset_ + 4 * cd_->getFieldCount() + 4; }

// Returns where the field's value starts but leaves the input inside the entry, so setPosition
// still has to move it. With offset_ 8, index 0 and slot value 20, a two-byte name puts the value
// at 20 + 2 + 2 + 1 = 25: length, name, type byte.
int PortableReaderBase::readPosition(const char* fieldName, const FieldType& fieldType) {
  // After raw access the caller reads from the shared input in sequence, and a field read would
  // move that input away.
  if (raw_) {
    throw exception::KorvaneSerializationException(
        kPositionSource, "Cannot read Portable fields after getRawDataInput() is called!");
  }
  if (!cd_->hasField(fieldName)) {
    throw exception::KorvaneSerializationException(kPositionSource,
                                                   std::string("Don't have a field named ") + fieldName);
  }
  const FieldDefinition& fieldDefinition = cd_->getField(fieldName);
  // The requested type is compared with the class definition; the type byte in the entry itself is
  // skipped further down.
  if (fieldDefinition.getType() != fieldType) {
    throw exception::KorvaneSerializationException(
        kPositionSource, std::string("Field type did not matched for ") + fieldName);
  }
  dataInput_->position(offset_ + 4 * fieldDefinition.getIndex());
  const int entryPosition = dataInput_->readInt();
  // Slot 0 (a field that was not written) lies inside the table head and is refused with the rest.
  if (entryPosition < entriesStart() || static_cast<size_t>(entryPosition) >= dataInput_->size()) {
    throwBadPosition("field", entryPosition);
  }
  dataInput_->position(entryPosition);
  const short nameLength = dataInput_->readShort();
  // The length is a signed 16-bit value, so 32767 is the longest name; a negative one would place
  // the value before the name.
  if (nameLength < 0) {
    char message[100];
    util::snprintf(message, sizeof(message), "Invalid field name length in stream: %d", nameLength);
    throw exception::KorvaneSerializationException(kPositionSource, message);
  }
  // The entry's name is skipped, not compared.
  const int64_t valuePosition = static_cast<int64_t>(entryPosition) + 2 + nameLength + 1;
  // The sum was made in 64 bits so that an entry close to the int limit cannot wrap. The error
  // reports the entry's position, not the value's.
  if (valuePosition > static_cast<int64_t>(dataInput_->size())) {
    throwBadPosition("field value", entryPosition);
  }
  return static_cast<int>(valuePosition);
}

void PortableReaderBase::setPosition(const char* fieldName, const FieldType& fieldType) {
  dataInput_->position(readPosition(fieldName, fieldType));
}

int PortableReaderBase::readInt(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_INT);
  return dataInput_->readInt();
}

long PortableReaderBase::readLong(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_LONG);
  // The stored value is 64 bits wide, while long has 32 on some platforms.
  return static_cast<long>(dataInput_->readLong());
}

bool PortableReaderBase::readBoolean(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_BOOLEAN);
  return dataInput_->readBoolean();
}

korvane::byte PortableReaderBase::readByte(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_BYTE);
  return dataInput_->readByte();
}

char PortableReaderBase::readChar(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_CHAR);
  return dataInput_->readChar();
}

double PortableReaderBase::readDouble(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_DOUBLE);
  return dataInput_->readDouble();
}

float PortableReaderBase::readFloat(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_FLOAT);
  return dataInput_->readFloat();
}

short PortableReaderBase::readShort(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_SHORT);
  return dataInput_->readShort();
}

std::unique_ptr<std::string> PortableReaderBase::readUTF(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_UTF);
  return dataInput_->readUTF();
}

std::unique_ptr<std::vector<korvane::byte> > PortableReaderBase::readByteArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_BYTE_ARRAY);
  return dataInput_->readByteArray();
}

std::unique_ptr<std::vector<char> > PortableReaderBase::readCharArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_CHAR_ARRAY);
  return dataInput_->readCharArray();
}

std::unique_ptr<std::vector<int> > PortableReaderBase::readIntArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_INT_ARRAY);
  return dataInput_->readIntArray();
}

std::unique_ptr<std::vector<long> > PortableReaderBase::readLongArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_LONG_ARRAY);
  return dataInput_->readLongArray();
}

std::unique_ptr<std::vector<double> > PortableReaderBase::readDoubleArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_DOUBLE_ARRAY);
  return dataInput_->readDoubleArray();
}

std::unique_ptr<std::vector<float> > PortableReaderBase::readFloatArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_FLOAT_ARRAY);
  return dataInput_->readFloatArray();
}

std::unique_ptr<std::vector<short> > PortableReaderBase::readShortArray(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_SHORT_ARRAY);
  return dataInput_->readShortArray();
}

// Jumps to the recorded end however much was read, so skipped fields and unread raw data do not
// disturb whatever follows the object.
void PortableReaderBase::end() { dataInput_->position(finalPosition_); }

// The first call follows the raw slot, which sits after the last field slot; later calls return
// the same input without moving it, so reading goes on where it stopped. raw_ is set once the
// position has been accepted, so a call that throws leaves field reads available.
ObjectDataInput& PortableReaderBase::getRawDataInput() {
  if (!raw_) {
    dataInput_->position(offset_ + 4 * cd_->getFieldCount());
    const int rawPosition = dataInput_->readInt();
    // The writer zeroes this slot and fills it when raw output is first requested, so 0 means that
    // never happened. It gets its own message ahead of the range check, which would refuse it as
    // well.
    if (rawPosition == 0) {
      throw exception::KorvaneSerializationException("PortableReader::getRawDataInput",
                                                     "No raw data was written for this portable");
    }
    // Unlike a field entry, raw data may start exactly at the end of the input: the writer may
    // have asked for raw output and written nothing to it.
    if (rawPosition < entriesStart() || static_cast<size_t>(rawPosition) > dataInput_->size()) {
      throwBadPosition("raw data", rawPosition);
    }
    dataInput_->position(rawPosition);
  }
  raw_ = true;
  return objectDataInput_;
}

// Compares the ids in the stream with those the class definition gives for the field, so that an
// object of another class is not read into the caller's object.
void PortableReaderBase::checkFactoryAndClass(const FieldDefinition& fieldDefinition, int factoryId,
                                              int classId) {
  char message[100];
  if (factoryId != fieldDefinition.getFactoryId()) {
    util::snprintf(message, sizeof(message), "Invalid factoryId! Expected: %d, Current: %d",
                   fieldDefinition.getFactoryId(), factoryId);
    throw exception::KorvaneSerializationException(kCheckSource, message);
  }
  if (classId != fieldDefinition.getClassId()) {
    util::snprintf(message, sizeof(message), "Invalid classId! Expected: %d, Current: %d",
                   fieldDefinition.getClassId(), classId);
    throw exception::KorvaneSerializationException(kCheckSource, message);
  }
}

// The caller supplies the object to fill, so the pointer must refer to a live one unless the
// stored value is null. For a stored null the pointer is overwritten and the object is not
// deleted; its owner needs another way to reach it.
void PortableReaderBase::getPortableInstance(const char* fieldName, Portable*& portable) {
  setPosition(fieldName, FieldTypes::TYPE_PORTABLE);
  const bool isNull = dataInput_->readBoolean();
  const int factoryId = dataInput_->readInt();
  const int classId = dataInput_->readInt();
  // The ids are checked before the null flag is acted on, so a null of the wrong class is refused
  // too.
  checkFactoryAndClass(cd_->getField(fieldName), factoryId, classId);
  if (isNull) {
    portable = nullptr;
    return;
  }
  read(*dataInput_, *portable, factoryId, classId);
}

// Reads count, factory id and class id, in the order the writer puts them, and leaves the input on
// the first element slot.
PortableReaderBase::PortableArrayHead PortableReaderBase::readPortableArrayHead(const char* fieldName) {
  setPosition(fieldName, FieldTypes::TYPE_PORTABLE_ARRAY);
  PortableArrayHead head;
  head.count = dataInput_->readInt();
  head.factoryId = dataInput_->readInt();
  head.classId = dataInput_->readInt();
  checkFactoryAndClass(cd_->getField(fieldName), head.factoryId, head.classId);
  if (head.count < -1) {
    char message[100];
    util::snprintf(message, sizeof(message), "Invalid portable array length in stream: %d", head.count);
    throw exception::KorvaneSerializationException(kPositionSource, message);
  }
  // A length of -1 is accepted and treated as an empty array, so callers cannot tell the two
  // apart.
  if (head.count < 0) {
    head.count = 0;
  }
  // Every element has a 4-byte slot: a count whose slots do not fit fails before anything is made.
  dataInput_->checkAvailable(static_cast<uint64_t>(head.count) * 4);
  head.slotsPosition = dataInput_->position();
  return head;
}

// The list must hold at least head.count non-null pointers, because elements are dereferenced by
// index without a check here.
void PortableReaderBase::readPortableArrayElements(const PortableArrayHead& head,
                                                   const std::vector<Portable*>& elements) {
  // Elements lie behind the slots: three slots from 40 put the lowest valid position at 52. The
  // sum is made in 64 bits so that a large count cannot wrap it.
  const int64_t elementsStart =
      static_cast<int64_t>(head.slotsPosition) + 4 * static_cast<int64_t>(head.count);
  for (int j = 0; j < head.count; ++j) {
    // The slot has to be sought again on each pass, since reading the previous element moved the
    // input.
    dataInput_->position(head.slotsPosition + 4 * j);
    const int elementPosition = dataInput_->readInt();
    if (elementPosition < elementsStart || static_cast<size_t>(elementPosition) >= dataInput_->size()) {
      throwBadPosition("portable array element", elementPosition);
    }
    dataInput_->position(elementPosition);
    read(*dataInput_, *elements[static_cast<size_t>(j)], head.factoryId, head.classId);
  }
}

void PortableReaderBase::getPortableInstancesArray(const char* fieldName, std::vector<Portable*>& portables) {
  const PortableArrayHead head = readPortableArrayHead(fieldName);
  // Checked before the first element is read, so a list that is too short leaves its objects
  // unchanged. A longer list is accepted, and the objects beyond the stored count stay as they
  // were.
  if (portables.size() < static_cast<size_t>(head.count)) {
    char message[100];
    util::snprintf(message, sizeof(message), "Portable array of %d elements does not fit %lu objects",
                   head.count, static_cast<unsigned long>(portables.size()));
    throw exception::KorvaneSerializationException("PortableReader::getPortableInstancesArray", message);
  }
  readPortableArrayElements(head, portables);
}

// Hands over the input as it stands, right after the ids or at an element's start, so callers must
// position it first.
void PortableReaderBase::read(DataInput& input, Portable& portable, int factoryId, int classId) {
  serializerHolder_->getPortableSerializer().read(input, portable, factoryId, classId);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
