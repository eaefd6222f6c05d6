// FieldType: the one-byte type id of a portable field.
#ifndef KORVANE_CLIENT_SERIALIZATION_FIELDTYPE_H_
#define KORVANE_CLIENT_SERIALIZATION_FIELDTYPE_H_

#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

// A plain value; the constants are in FieldTypes. The default is id 0 (TYPE_PORTABLE).
class FieldType {
 public:
  constexpr FieldType() : id_(0) {}
  // Keeps the low byte of `id`.
  constexpr FieldType(int id) : id_(static_cast<korvane::byte>(id & 0xFF)) {}  // NOLINT: implicit by design
  FieldType(const FieldType&) = default;
  FieldType& operator=(const FieldType&) = default;

  constexpr korvane::byte getId() const { return id_; }

  constexpr bool operator==(const FieldType& other) const { return id_ == other.id_; }
  constexpr bool operator!=(const FieldType& other) const { return id_ != other.id_; }

 private:
  korvane::byte id_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_FIELDTYPE_H_
