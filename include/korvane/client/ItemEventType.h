// ItemEventType: the kind of an item event of a queue, set or list listener, as it travels on the wire.
#ifndef KORVANE_CLIENT_ITEMEVENTTYPE_H_
#define KORVANE_CLIENT_ITEMEVENTTYPE_H_

namespace korvane {
namespace client {

class ItemEventType {
 public:
  enum Type { ADDED = 1, REMOVED = 2 };

  // Holds 0, which names no event type.
  ItemEventType();
  // Stores the value as given, unchecked (a raw wire value such as 3 is kept).
  ItemEventType(Type value);  // NOLINT: converts implicitly, like the enumeration it wraps.

  operator int() const;  // NOLINT
  // Stores 1 or 2; any other value leaves the stored one unchanged.
  void operator=(int value);

 private:
  int value_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ITEMEVENTTYPE_H_
