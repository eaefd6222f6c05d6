// BuiltInSerializer: the values the serialization service writes directly under fixed type ids.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_BUILTINSERIALIZER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_BUILTINSERIALIZER_H_

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// For each built-in T: kTypeId, write (the payload after the 8-byte header) and read (an owned value, null
// for a null string or array in the stream). Any other T is not built in.
template <typename T>
struct BuiltInSerializer {
  static constexpr bool kIsBuiltIn = false;
};

#define KORVANE_BUILT_IN_VALUE_(Type, Id, Write, Read)                                                 \
  template <>                                                                                          \
  struct BuiltInSerializer<Type> {                                                                     \
    static constexpr bool kIsBuiltIn = true;                                                           \
    static constexpr int kTypeId = SerializationConstants::Id;                                         \
    static void write(DataOutput& out, const Type& value) { out.Write(value); }                        \
    static std::unique_ptr<Type> read(DataInput& in) { return std::unique_ptr<Type>(new Type(Read)); } \
  };

#define KORVANE_BUILT_IN_POINTER_(Type, Id, Write, Read)                         \
  template <>                                                                    \
  struct BuiltInSerializer<Type> {                                               \
    static constexpr bool kIsBuiltIn = true;                                     \
    static constexpr int kTypeId = SerializationConstants::Id;                   \
    static void write(DataOutput& out, const Type& value) { out.Write(&value); } \
    static std::unique_ptr<Type> read(DataInput& in) { return in.Read(); }       \
  };

KORVANE_BUILT_IN_VALUE_(korvane::byte, kTypeByte, writeByte, in.readByte())
KORVANE_BUILT_IN_VALUE_(bool, kTypeBoolean, writeBoolean, in.readBoolean())
KORVANE_BUILT_IN_VALUE_(char, kTypeChar, writeChar, in.readChar())
KORVANE_BUILT_IN_VALUE_(short, kTypeShort, writeShort, in.readShort())
KORVANE_BUILT_IN_VALUE_(int, kTypeInteger, writeInt, in.readInt())
// long travels as int64 whatever the platform's width, and is narrowed back on reading.
KORVANE_BUILT_IN_VALUE_(long, kTypeLong, writeLong, static_cast<long>(in.readLong()))
KORVANE_BUILT_IN_VALUE_(float, kTypeFloat, writeFloat, in.readFloat())
KORVANE_BUILT_IN_VALUE_(double, kTypeDouble, writeDouble, in.readDouble())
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
