// SerializationConstants: the type-id name table and the type check.
#include "korvane/client/serialization/pimpl/SerializationConstants.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// The vector is sized from size_, and idToIndex uses size_ too, so size_ must be declared before
// constants_ in the class. The 21 slots match the 21 names filled in below; a new built-in type
// needs a larger size_ as well as its name.
SerializationConstants::SerializationConstants() : size_(21), constants_(static_cast<size_t>(size_)) {
  constants_[static_cast<size_t>(idToIndex(kTypeNull))] = "null";
  constants_[static_cast<size_t>(idToIndex(kTypePortable))] = "portable";
  constants_[static_cast<size_t>(idToIndex(kTypeData))] = "data";
  constants_[static_cast<size_t>(idToIndex(kTypeByte))] = "byte";
  constants_[static_cast<size_t>(idToIndex(kTypeBoolean))] = "boolean";
  constants_[static_cast<size_t>(idToIndex(kTypeChar))] = "char";
  constants_[static_cast<size_t>(idToIndex(kTypeShort))] = "short";
  constants_[static_cast<size_t>(idToIndex(kTypeInteger))] = "integer";
  constants_[static_cast<size_t>(idToIndex(kTypeLong))] = "long";
  constants_[static_cast<size_t>(idToIndex(kTypeFloat))] = "float";
  constants_[static_cast<size_t>(idToIndex(kTypeDouble))] = "double";
  constants_[static_cast<size_t>(idToIndex(kTypeString))] = "string";
  constants_[static_cast<size_t>(idToIndex(kTypeByteArray))] = "byteArray";
  constants_[static_cast<size_t>(idToIndex(kTypeBooleanArray))] = "booleanArray";
  constants_[static_cast<size_t>(idToIndex(kTypeCharArray))] = "charArray";
  constants_[static_cast<size_t>(idToIndex(kTypeShortArray))] = "shortArray";
  constants_[static_cast<size_t>(idToIndex(kTypeIntegerArray))] = "integerArray";
  constants_[static_cast<size_t>(idToIndex(kTypeLongArray))] = "longArray";
  constants_[static_cast<size_t>(idToIndex(kTypeFloatArray))] = "floatArray";
  constants_[static_cast<size_t>(idToIndex(kTypeDoubleArray))] = "doubleArray";
  constants_[static_cast<size_t>(idToIndex(kTypeStringArray))] = "stringArray";
}

// Shifts the ids, which run downwards from zero, onto indexes: id 0 gives 20 and id -20 gives 0.
// An id outside -20 to 0 gives an index outside the table, so callers check the range first.
int SerializationConstants::idToIndex(int id) const { return id + size_ - 1; }

std::string SerializationConstants::typeIdToName(int id) const {
  // Compared before adding, so that ids near the int limits cannot overflow.
  if (id > kTypeNull || id < kTypeStringArray) {
    // Returning here also keeps the unchecked vector access below inside the table.
    return "custom";
  }
  return constants_[static_cast<size_t>(idToIndex(id))];
}

// Equal ids return at once, before any text is built. A mismatch is logged and then thrown with
// the same message, so the caller does not go on to decode the data as the wrong type.
void SerializationConstants::checkClassType(int expected, int received) const {
  if (expected == received) {
    return;
  }
  char message[200];
  util::snprintf(message, sizeof(message), "Received data of type %s(%d) but expected data type %s(%d)",
                 typeIdToName(received).c_str(), received, typeIdToName(expected).c_str(), expected);
  util::ILogger::getLogger()->severe(message);
  throw exception::ClassCastException("SerializationConstants::checkClassType", message);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
