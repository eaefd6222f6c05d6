// Big-endian value reading for predicate evaluation.
#include "member/service/ObjectReader.h"

#include <cstring>

namespace korvane {
namespace testmember {

namespace {
// Decodes big-endian serialized blobs into SerializedValue trees for predicate evaluation.
// decodeBlob starts behind the first four bytes, readObject takes the type id and readBody picks
// the layout: a plain value, an identified class with a fixed field order, or a portable object
// with a field table. Every byte is fetched through take, which checks bounds and advances the one
// shared position, so reads must follow the order of the layout. Portable tables jump with seek
// instead and can nest. Bad input throws MalformedFrame, which decodeBlob turns into an opaque
// value.
constexpr int32_t kFieldPortable = 0;
constexpr int32_t kFieldByte = 1;
constexpr int32_t kFieldBoolean = 2;
constexpr int32_t kFieldChar = 3;
constexpr int32_t kFieldShort = 4;
constexpr int32_t kFieldInt = 5;
constexpr int32_t kFieldLong = 6;
constexpr int32_t kFieldFloat = 7;
constexpr int32_t kFieldDouble = 8;
constexpr int32_t kFieldUtf = 9;

// Identified classes the tests use: Person (factory 1, class 3: nullable UTF name, bool male, int age) and
// the comparators, which carry no fields.
constexpr int32_t kPersonFactory = 1;
constexpr int32_t kPersonClass = 3;
constexpr int32_t kEmployeeFactory = 666;
// Matched by typeNameOf only; readIdentifiedFields has no layout for this class, so its fields can
// come only from a portable field table.
constexpr int32_t kEmployeeClass = 2;
constexpr int32_t kEmployeeComparatorClass = 4;

// A nesting limit so that a hostile blob cannot exhaust the stack.
thread_local int gDepth = 0;
// Counts nesting per thread for the lifetime of a scope: 32 levels pass and the 33rd throws. The
// constructor takes its increment back before throwing, because the destructor does not run for an
// object whose constructor failed.
struct DepthGuard {
  DepthGuard() {
    if (++gDepth > 32) {
      --gDepth;
      throw MalformedFrame("serialized value nested too deeply");
    }
  }
  ~DepthGuard() { --gDepth; }
};
}  // namespace

// A field that is present but null gives a pointer to a kNull value, while an absent one gives
// nullptr. The pointer leads into this value and lives no longer than it.
const SerializedValue* SerializedValue::field(const std::string& name) const {
  if (kind != Kind::kObject) return nullptr;
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

// typeId stays 0, so values made here are told apart by kind, and typeNameOf has no name for them.
SerializedValue SerializedValue::ofInteger(int64_t value) {
  SerializedValue v;
  v.kind = Kind::kInteger;
  v.integer = value;
  return v;
}

SerializedValue SerializedValue::ofString(const std::string& value) {
  SerializedValue v;
  v.kind = Kind::kString;
  v.text = value;
  return v;
}

SerializedValue SerializedValue::ofLiteral(const std::string& text) {
  SerializedValue v = ofString(text);
  v.literal = true;
  return v;
}

const uint8_t* ObjectReader::take(size_t count, const char* field) {
  // Compares with the bytes left instead of adding count to the position, which could wrap around.
  // The first test keeps the subtraction from underflowing, as the constructor accepts any offset.
  // In a 10-byte buffer at position 8, a count of 2 passes and 3 throws.
  if (position_ > buffer_.size() || count > buffer_.size() - position_) {
    throw MalformedFrame(std::string("serialized ") + field + " runs past the end of its buffer");
  }
  const uint8_t* at = buffer_.data() + position_;
  position_ += count;
  return at;
}

void ObjectReader::seek(size_t position) {
  // The position just behind the last byte is allowed, since an object may end exactly where the
  // buffer does; a read of one or more bytes from there throws.
  if (position > buffer_.size()) throw MalformedFrame("serialized position past the end of its buffer");
  position_ = position;
}

uint8_t ObjectReader::readByte() { return *take(1, "byte"); }

bool ObjectReader::readBoolean() { return readByte() != 0; }

int16_t ObjectReader::readShort() {
  const uint8_t* p = take(2, "short");
  // The cast restores the sign: bytes FF FE combine to 65534 and become -2.
  return static_cast<int16_t>((p[0] << 8) | p[1]);
}

int32_t ObjectReader::readInt() {
  const uint8_t* p = take(4, "int");
  // The bytes are widened to unsigned first, because shifting a byte of 0x80 or more left by 24
  // would overflow a signed int.
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

int64_t ObjectReader::readLong() {
  // Both halves pass through uint32_t to stop sign extension. With a high word of 0 and a low word
  // of FFFFFFFF the result is 4294967295; a sign-extended low word would turn it into -1. Separate
  // statements ensure the high word is read first.
  const uint64_t high = static_cast<uint32_t>(readInt());
  const uint64_t low = static_cast<uint32_t>(readInt());
  return static_cast<int64_t>((high << 32) | low);
}

double ObjectReader::readDouble() {
  const int64_t bits = readLong();
  double value;
  // Copies the bit pattern, since a numeric conversion would change the value and a pointer cast
  // would break the aliasing rules.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

float ObjectReader::readFloat() {
  const int32_t bits = readInt();
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::optional<std::string> ObjectReader::readUTF() {
  const int32_t count = readInt();
  // Any negative count means null, while 0 gives an empty string.
  if (count < 0) return std::nullopt;
  std::string out;
  // The count is in characters, not bytes, so the byte length is known only after the walk. No
  // memory is reserved from it: an oversized count just runs into the bounds check of take.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t lead = readByte();
    out.push_back(static_cast<char>(lead));
    // The lead byte tells how many bytes follow: C3 A9 is one character with one more byte, and a
    // lead of E2 brings two more. Bytes below C0 count as a character of their own.
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (int j = 0; j < more; ++j) out.push_back(static_cast<char>(readByte()));
  }
  return out;
}

SerializedValue ObjectReader::readObject() { return readBody(readInt()); }

void ObjectReader::readIdentifiedHeader(int32_t* factoryId, int32_t* classId) {
  if (!readBoolean()) throw MalformedFrame("identified object without its identified flag");
  *factoryId = readInt();
  *classId = readInt();
}

SerializedValue ObjectReader::readIdentifiedFields(int32_t factoryId, int32_t classId) {
  SerializedValue v;
  v.kind = SerializedValue::Kind::kObject;
  v.typeId = kTypeIdentified;
  v.factoryId = factoryId;
  v.classId = classId;
  if (factoryId == kPersonFactory && classId == kPersonClass) {
    // The reads must stay in this order, as the layout has no field names or offsets. A null name
    // is still stored, so field finds it as a null value.
    std::optional<std::string> name = readUTF();
    v.fields["name"] = name ? SerializedValue::ofString(*name) : SerializedValue();
    SerializedValue male;
    male.kind = SerializedValue::Kind::kBoolean;
    male.integer = readBoolean() ? 1 : 0;
    v.fields["male"] = male;
    v.fields["age"] = SerializedValue::ofInteger(readInt());
    return v;
  }
  if (factoryId == kEmployeeFactory && classId == kEmployeeComparatorClass) return v;
  // The length of an unknown class cannot be told from its header, so its body cannot be skipped
  // and decoding has to stop.
  throw MalformedFrame("identified class " + std::to_string(factoryId) + "/" + std::to_string(classId) +
                       " is unknown to the test member");
}

SerializedValue ObjectReader::readBody(int32_t typeId) {
  DepthGuard depth;
  SerializedValue v;
  v.typeId = typeId;
  switch (typeId) {
    case kTypeNull:
      return v;
    case kTypePortable: {
      const int32_t factoryId = readInt();
      const int32_t classId = readInt();
      // Read only to move the position on to the field table.
      readInt();  // class version
      return readPortable(factoryId, classId);
    }
    case kTypeIdentified: {
      int32_t factoryId = 0;
      int32_t classId = 0;
      readIdentifiedHeader(&factoryId, &classId);
      SerializedValue object = readIdentifiedFields(factoryId, classId);
      return object;
    }
    case -3:
      v.kind = SerializedValue::Kind::kInteger;
      // Goes through int8_t because readByte is unsigned: FF becomes -1 rather than 255.
      v.integer = static_cast<int8_t>(readByte());
      return v;
    case -4:
      v.kind = SerializedValue::Kind::kBoolean;
      v.integer = readBoolean() ? 1 : 0;
      return v;
    case -5:
    case -6:
      v.kind = SerializedValue::Kind::kInteger;
      v.integer = readShort();
      return v;
    case -7:
      v.kind = SerializedValue::Kind::kInteger;
      v.integer = readInt();
      return v;
    case -8:
      v.kind = SerializedValue::Kind::kInteger;
      v.integer = readLong();
      return v;
    case -9:
      v.kind = SerializedValue::Kind::kReal;
      // Widening to double keeps the float's rounding, so a stored 0.1f reads as about
      // 0.1000000015 and does not equal the double 0.1.
      v.real = readFloat();
      return v;
    case -10:
      v.kind = SerializedValue::Kind::kReal;
      v.real = readDouble();
      return v;
    case -11: {
      // A null string keeps the kind kNull but also the type id -11, so typeNameOf still names it
      // as a string.
      std::optional<std::string> text = readUTF();
      if (text) {
        v.kind = SerializedValue::Kind::kString;
        v.text = *text;
      }
      return v;
    }
    default:
      throw MalformedFrame("serialized type id " + std::to_string(typeId) + " is unknown to the test member");
  }
}

// The field table at the current position: end position, field count, slots, raw-data slot, entries. Every
// position is absolute in the buffer. Leaves the reader at the end position.
SerializedValue ObjectReader::readPortable(int32_t factoryId, int32_t classId) {
  SerializedValue v;
  v.kind = SerializedValue::Kind::kObject;
  v.typeId = kTypePortable;
  v.factoryId = factoryId;
  v.classId = classId;
  // Kept until the fields are read, because following the slots moves the position about.
  const int32_t end = readInt();
  const int32_t count = readInt();
  // Each slot takes four bytes, so a 40-byte buffer cannot hold more than 10. Checking this before
  // the vector is made keeps a bad count from causing a huge allocation.
  if (count < 0 || static_cast<size_t>(count) > buffer_.size() / 4)
    throw MalformedFrame("portable field count");
  std::vector<int32_t> slots(static_cast<size_t>(count));
  for (int32_t& slot : slots) slot = readInt();
  readInt();  // raw-data slot
  for (int32_t slot : slots) {
    // A zero slot has no entry to follow and is left out, so field returns nullptr for it.
    if (slot == 0) continue;
    // Checked before the cast to size_t, which would turn a negative slot into a huge offset.
    if (slot < 0) throw MalformedFrame("portable field slot");
    // Each entry is reached by its own offset, so entries may lie in any order and it does not
    // matter where the previous one stopped. An entry holds the name length, the name, a type byte
    // and the value. If a name occurs twice, the later slot wins.
    seek(static_cast<size_t>(slot));
    const int16_t nameLength = readShort();
    if (nameLength < 0) throw MalformedFrame("portable field name length");
    const uint8_t* name = take(static_cast<size_t>(nameLength), "portable field name");
    const std::string fieldName(reinterpret_cast<const char*>(name), static_cast<size_t>(nameLength));
    const uint8_t fieldType = readByte();
    v.fields[fieldName] = readPortableField(fieldType);
  }
  if (end < 0) throw MalformedFrame("portable end position");
  // Sets the position by the table's own end, whatever the fields consumed.
  seek(static_cast<size_t>(end));
  return v;
}

SerializedValue ObjectReader::readPortableField(uint8_t fieldType) {
  SerializedValue v;
  switch (fieldType) {
    case kFieldPortable: {
      // True means null here, and both ids are present even then, so they are read before the flag
      // is acted on.
      const bool isNull = readBoolean();
      const int32_t factoryId = readInt();
      const int32_t classId = readInt();
      if (isNull) return v;
      readInt();  // class version
      // Needed because this path enters readPortable directly and so bypasses the guard in
      // readBody.
      DepthGuard depth;
      return readPortable(factoryId, classId);
    }
    case kFieldByte:
      return SerializedValue::ofInteger(static_cast<int8_t>(readByte()));
    case kFieldBoolean:
      v.kind = SerializedValue::Kind::kBoolean;
      v.integer = readBoolean() ? 1 : 0;
      return v;
    case kFieldChar:
    case kFieldShort:
      return SerializedValue::ofInteger(readShort());
    case kFieldInt:
      return SerializedValue::ofInteger(readInt());
    case kFieldLong:
      return SerializedValue::ofInteger(readLong());
    case kFieldFloat:
      v.kind = SerializedValue::Kind::kReal;
      v.real = readFloat();
      return v;
    case kFieldDouble:
      v.kind = SerializedValue::Kind::kReal;
      v.real = readDouble();
      return v;
    case kFieldUtf: {
      std::optional<std::string> text = readUTF();
      return text ? SerializedValue::ofString(*text) : v;
    }
    default:
      // Arrays: not queried by the tests.
      v.kind = SerializedValue::Kind::kOpaque;
      return v;
  }
}

SerializedValue decodeBlob(const Bytes& blob) {
  SerializedValue v;
  // Eight bytes are the four skipped ones plus a type id; anything shorter is treated as null.
  if (blob.size() < 8) return v;
  ObjectReader in(blob, 4);
  try {
    return in.readObject();
  } catch (const MalformedFrame&) {
    v.kind = SerializedValue::Kind::kOpaque;
    // The failed reader may have stopped anywhere, so a new one reads the type id again. This
    // cannot throw, as the size check above guarantees the four bytes.
    ObjectReader type(blob, 4);
    v.typeId = type.readInt();
    return v;
  }
}

std::string typeNameOf(const SerializedValue& value) {
  switch (value.typeId) {
    case -3:
      return "java.lang.Byte";
    case -4:
      return "java.lang.Boolean";
    case -5:
      return "java.lang.Character";
    case -6:
      return "java.lang.Short";
    case -7:
      return "java.lang.Integer";
    case -8:
      return "java.lang.Long";
    case -9:
      return "java.lang.Float";
    case -10:
      return "java.lang.Double";
    case -11:
      return "java.lang.String";
    default:
      break;
  }
  // Built-in types are named by type id alone, even when the value is null. Objects need a
  // successful decode and are then matched by factory and class id, whether portable or
  // identified.
  if (value.kind != SerializedValue::Kind::kObject) return "";
  if (value.factoryId == kPersonFactory && value.classId == kPersonClass) return "Person";
  if (value.factoryId == kEmployeeFactory && value.classId == kEmployeeClass) return "Employee";
  return "";
}

}  // namespace testmember
}  // namespace korvane
