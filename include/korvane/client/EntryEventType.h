// EntryEventType: the kind of a map entry event, one bit per kind.
#ifndef KORVANE_CLIENT_ENTRYEVENTTYPE_H_
#define KORVANE_CLIENT_ENTRYEVENTTYPE_H_

namespace korvane {
namespace client {

// A plain value holding one int. Assignment from an int stores any value unchecked (the member's code as it
// came); the six per-entry kinds are delivered as EntryEvent, EVICT_ALL and CLEAR_ALL as MapEvent.
class EntryEventType {
 public:
  enum Type {
    ADDED = 1,
    REMOVED = 2,
    UPDATED = 4,
    EVICTED = 8,
    EVICT_ALL = 16,
    CLEAR_ALL = 32,
    MERGED = 64,
    EXPIRED = 128
  };

  // The value 0 (no kind).
  EntryEventType() : value_(0) {}
  EntryEventType(Type value) : value_(value) {}  // NOLINT: converts like the enumeration it wraps
  // Any code, unchecked.
  explicit EntryEventType(int value) : value_(value) {}

  operator int() const { return value_; }
  EntryEventType& operator=(int value) {
    value_ = value;
    return *this;
  }

 private:
  int value_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ENTRYEVENTTYPE_H_
