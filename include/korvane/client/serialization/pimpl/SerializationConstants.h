// SerializationConstants: the built-in type ids, their names, and the type check every read makes.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONCONSTANTS_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONCONSTANTS_H_

#include <string>
#include <vector>

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Read-only after construction; any thread may use it.
class SerializationConstants {
 public:
  static constexpr int kTypeNull = 0;
  static constexpr int kTypePortable = -1;
  static constexpr int kTypeData = -2;
  static constexpr int kTypeByte = -3;
  static constexpr int kTypeBoolean = -4;
  static constexpr int kTypeChar = -5;
  static constexpr int kTypeShort = -6;
  static constexpr int kTypeInteger = -7;
  static constexpr int kTypeLong = -8;
  static constexpr int kTypeFloat = -9;
  static constexpr int kTypeDouble = -10;
  static constexpr int kTypeString = -11;
  static constexpr int kTypeByteArray = -12;
  static constexpr int kTypeBooleanArray = -13;
  static constexpr int kTypeCharArray = -14;
  static constexpr int kTypeShortArray = -15;
  static constexpr int kTypeIntegerArray = -16;
  static constexpr int kTypeLongArray = -17;
  static constexpr int kTypeFloatArray = -18;
  static constexpr int kTypeDoubleArray = -19;
  static constexpr int kTypeStringArray = -20;

  SerializationConstants();

  SerializationConstants(const SerializationConstants&) = delete;
  SerializationConstants& operator=(const SerializationConstants&) = delete;

  // id + 20: the name table index of a built-in id.
  int idToIndex(int id) const;
  // "null", "portable", "data", "byte", ... "stringArray"; "custom" for any other id.
  std::string typeIdToName(int id) const;
  // Nothing when the ids are equal. Otherwise logs "Received data of type %s(%d) but expected data type
  // %s(%d)" at SEVERE and throws ClassCastException ("SerializationConstants::checkClassType") with it.
  void checkClassType(int expected, int received) const;

 private:
  const int size_;
  std::vector<std::string> constants_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONCONSTANTS_H_
