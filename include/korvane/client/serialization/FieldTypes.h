// FieldTypes: the 18 portable field types; their ids are the type byte of each field entry in a stream.
#ifndef KORVANE_CLIENT_SERIALIZATION_FIELDTYPES_H_
#define KORVANE_CLIENT_SERIALIZATION_FIELDTYPES_H_

#include "korvane/client/serialization/FieldType.h"

namespace korvane {
namespace client {
namespace serialization {

// There is no boolean-array field type.
class FieldTypes {
 public:
  FieldTypes() = delete;

  static constexpr FieldType TYPE_PORTABLE = FieldType(0);
  static constexpr FieldType TYPE_BYTE = FieldType(1);
  static constexpr FieldType TYPE_BOOLEAN = FieldType(2);
  static constexpr FieldType TYPE_CHAR = FieldType(3);
  static constexpr FieldType TYPE_SHORT = FieldType(4);
  static constexpr FieldType TYPE_INT = FieldType(5);
  static constexpr FieldType TYPE_LONG = FieldType(6);
  static constexpr FieldType TYPE_FLOAT = FieldType(7);
  static constexpr FieldType TYPE_DOUBLE = FieldType(8);
  static constexpr FieldType TYPE_UTF = FieldType(9);
  static constexpr FieldType TYPE_PORTABLE_ARRAY = FieldType(10);
  static constexpr FieldType TYPE_BYTE_ARRAY = FieldType(11);
  static constexpr FieldType TYPE_CHAR_ARRAY = FieldType(12);
  static constexpr FieldType TYPE_SHORT_ARRAY = FieldType(13);
  static constexpr FieldType TYPE_INT_ARRAY = FieldType(14);
  static constexpr FieldType TYPE_LONG_ARRAY = FieldType(15);
  static constexpr FieldType TYPE_FLOAT_ARRAY = FieldType(16);
  static constexpr FieldType TYPE_DOUBLE_ARRAY = FieldType(17);
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_FIELDTYPES_H_
