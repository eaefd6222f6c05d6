// Reading serialized values on the member: the big-endian blobs inside Data fields, decoded far enough to
// evaluate predicates (built-in values, portable objects by their self-describing field tables, and the
// identified classes the tests use).
#ifndef KORVANE_TESTMEMBER_SERVICE_OBJECTREADER_H_
#define KORVANE_TESTMEMBER_SERVICE_OBJECTREADER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// A decoded value. Integers of every width are kInteger; float and double kReal. Portable and known
// identified objects are kObject with their fields by name; anything the member cannot read is kOpaque (its
// type id kept).
struct SerializedValue {
  enum class Kind { kNull, kBoolean, kInteger, kReal, kString, kObject, kOpaque };

  Kind kind = Kind::kNull;
  int32_t typeId = 0;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  int32_t factoryId = 0;
  int32_t classId = 0;
  std::map<std::string, SerializedValue> fields;
  // A literal of the SQL text: its type is taken from the value it is compared with.
  bool literal = false;

  bool isNumber() const { return kind == Kind::kInteger || kind == Kind::kReal; }
  double asReal() const { return kind == Kind::kReal ? real : static_cast<double>(integer); }
  // The field, null when absent or when this is not an object.
  const SerializedValue* field(const std::string& name) const;
  static SerializedValue ofInteger(int64_t value);
  static SerializedValue ofString(const std::string& value);
  static SerializedValue ofLiteral(const std::string& text);
};

// The serialization type ids the member knows.
constexpr int32_t kTypeNull = 0;
constexpr int32_t kTypePortable = -1;
constexpr int32_t kTypeIdentified = -2;

// A big-endian reader over a borrowed buffer; positions are absolute offsets in it (portable field tables
// point at absolute positions). Every read is bounds-checked: MalformedFrame names the field.
class ObjectReader {
 public:
  ObjectReader(const Bytes& buffer, size_t offset) : buffer_(buffer), position_(offset) {}

  uint8_t readByte();
  bool readBoolean();
  int16_t readShort();
  int32_t readInt();
  int64_t readLong();
  double readDouble();
  float readFloat();
  // int32 character count (-1: null) and the UTF-8 bytes of that many characters.
  std::optional<std::string> readUTF();

  // A nested object: int32 type id, then its body. Identified objects of factory -32 (predicates) are
  // refused here; the predicate reader reads them.
  SerializedValue readObject();
  // The body of an object whose type id was read.
  SerializedValue readBody(int32_t typeId);
  // The identified header after the type id: the identified flag, factory id, class id.
  void readIdentifiedHeader(int32_t* factoryId, int32_t* classId);
  // The fields of a known identified class (after its header).
  SerializedValue readIdentifiedFields(int32_t factoryId, int32_t classId);

  size_t position() const { return position_; }
  void seek(size_t position);

 private:
  const uint8_t* take(size_t count, const char* field);
  SerializedValue readPortable(int32_t factoryId, int32_t classId);
  SerializedValue readPortableField(uint8_t fieldType);

  const Bytes& buffer_;
  size_t position_;
};

// The value held by a map blob (hash word, type id, body). Never throws: a blob the member cannot read is
// kOpaque with its type id.
SerializedValue decodeBlob(const Bytes& blob);
// The member-side type name of a value for InstanceOfPredicate ("java.lang.Integer", ...); empty when none.
std::string typeNameOf(const SerializedValue& value);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_OBJECTREADER_H_
