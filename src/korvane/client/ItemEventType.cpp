// ItemEventType.
#include "korvane/client/ItemEventType.h"

namespace korvane {
namespace client {

// Holds an item event's kind as a number that converts to int; a default-made one holds 0.
ItemEventType::ItemEventType() : value_(0) {}

ItemEventType::ItemEventType(Type value) : value_(value) {}

ItemEventType::operator int() const { return value_; }

// Any other number is ignored and the former value stays.
void ItemEventType::operator=(int value) {
  if (value == ADDED || value == REMOVED) value_ = value;
}

}  // namespace client
}  // namespace korvane
