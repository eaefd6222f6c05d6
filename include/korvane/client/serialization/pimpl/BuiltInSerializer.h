// BuiltInSerializer: the values the serialization service writes directly under fixed type ids.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_BUILTINSERIALIZER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_BUILTINSERIALIZER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// For each built-in T: kTypeId, sizeOf (the bytes that write writes), write (the payload after the 8-byte
// header) and read (an owned value, null for a null string or array in the stream). Any other T is not built
// in.
template <typename T>
struct BuiltInSerializer {
  static constexpr bool kIsBuiltIn = false;
};

// The bytes of the elements of a built-in string or array after its count, as DataOutput writes them.
inline size_t elementBytes(const std::string& value) { return value.size(); }
inline size_t elementBytes(const std::vector<char>& values) { return 2 * values.size(); }
inline size_t elementBytes(const std::vector<bool>& values) { return values.size(); }
template <typename T>
size_t elementBytes(const std::vector<T>& values) {
  // short 2, int 4, float 4, double 8; long travels as int64 whatever its width here.
  return (std::is_same<T, long>::value ? 8 : sizeof(T)) * values.size();
}
inline size_t elementBytes(const std::vector<std::string>& values) {
  size_t total = 0;
  for (const std::string& value : values) total += 4 + value.size();
  return total;
}

#define KORVANE_BUILT_IN_VALUE_(Type, Id, Width, Write, Read)                                          \
  template <>                                                                                          \
  struct BuiltInSerializer<Type> {                                                                     \
    static constexpr bool kIsBuiltIn = true;                                                           \
    static constexpr int kTypeId = SerializationConstants::Id;                                         \
    static size_t sizeOf(const Type&) { return Width; }                                                \
    static void write(DataOutput& out, const Type& value) { out.Write(value); }                        \
    static std::unique_ptr<Type> read(DataInput& in) { return std::unique_ptr<Type>(new Type(Read)); } \
  };

#define KORVANE_BUILT_IN_POINTER_(Type, Id, Write, Read)                                    \
  template <>                                                                               \
  struct BuiltInSerializer<Type> {                                                          \
    static constexpr bool kIsBuiltIn = true;                                                \
    static constexpr int kTypeId = SerializationConstants::Id;                              \
    static size_t sizeOf(const Type& value) { return 4 + elementBytes(value); }             \
    static void write(DataOutput& out, const Type& value) { out.Write(&value); }            \
    static std::unique_ptr<Type> read(DataInput& in) { return in.Read(); }                  \
  };

KORVANE_BUILT_IN_VALUE_(korvane::byte, kTypeByte, 1, writeByte, in.readByte())
KORVANE_BUILT_IN_VALUE_(bool, kTypeBoolean, 1, writeBoolean, in.readBoolean())
KORVANE_BUILT_IN_VALUE_(char, kTypeChar, 2, writeChar, in.readChar())
KORVANE_BUILT_IN_VALUE_(short, kTypeShort, 2, writeShort, in.readShort())
KORVANE_BUILT_IN_VALUE_(int, kTypeInteger, 4, writeInt, in.readInt())
// long travels as int64 whatever the platform's width, and is narrowed back on reading.
KORVANE_BUILT_IN_VALUE_(long, kTypeLong, 8, writeLong, static_cast<long>(in.readLong()))
KORVANE_BUILT_IN_VALUE_(float, kTypeFloat, 4, writeFloat, in.readFloat())
KORVANE_BUILT_IN_VALUE_(double, kTypeDouble, 8, writeDouble, in.readDouble())
KORVANE_BUILT_IN_POINTER_(std::string, kTypeString, writeUTF, readUTF)
KORVANE_BUILT_IN_POINTER_(std::vector<bool>, kTypeBooleanArray, writeBooleanArray, readBooleanArray)
KORVANE_BUILT_IN_POINTER_(std::vector<char>, kTypeCharArray, writeCharArray, readCharArray)
KORVANE_BUILT_IN_POINTER_(std::vector<short>, kTypeShortArray, writeShortArray, readShortArray)
KORVANE_BUILT_IN_POINTER_(std::vector<int>, kTypeIntegerArray, writeIntArray, readIntArray)
KORVANE_BUILT_IN_POINTER_(std::vector<long>, kTypeLongArray, writeLongArray, readLongArray)
KORVANE_BUILT_IN_POINTER_(std::vector<float>, kTypeFloatArray, writeFloatArray, readFloatArray)
KORVANE_BUILT_IN_POINTER_(std::vector<double>, kTypeDoubleArray, writeDoubleArray, readDoubleArray)
KORVANE_BUILT_IN_POINTER_(std::vector<std::string>, kTypeStringArray, writeUTFArray, readUTFArray)

#undef KORVANE_BUILT_IN_VALUE_
#undef KORVANE_BUILT_IN_POINTER_

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_BUILTINSERIALIZER_H_
